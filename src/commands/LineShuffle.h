#pragma once

#include <cstddef>
#include <cstdint>

namespace lindquay {

class LineReader;
struct JobContext;

// A generator of the shuffle's draws: the same seed, the same draws, on every system.
class ShuffleDraws
{
public:
    explicit ShuffleDraws(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next()
    {
        // SplitMix64.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // A number below n (> 0), every one as likely: the high half of a draw times n, drawn again in the few
    // cases that would favour some (the low half below 2^64 mod n).
    std::uint64_t below(std::uint64_t n)
    {
        std::uint64_t x = next();
        std::uint64_t low = x * n;
        if (low < n) {
            const std::uint64_t least = (0 - n) % n;
            while (low < least) {
                x = next();
                low = x * n;
            }
        }
        return highHalf(x, n);
    }

private:
    static std::uint64_t highHalf(std::uint64_t a, std::uint64_t b)
    {
        const std::uint64_t aLow = a & 0xFFFFFFFFU, aHigh = a >> 32, bLow = b & 0xFFFFFFFFU, bHigh = b >> 32;
        const std::uint64_t lowLow = aLow * bLow, lowHigh = aLow * bHigh, highLow = aHigh * bLow;
        const std::uint64_t middle = (lowLow >> 32) + (lowHigh & 0xFFFFFFFFU) + (highLow & 0xFFFFFFFFU);
        return aHigh * bHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32);
    }

    std::uint64_t state_;
};

// How the shuffle holds a file. One of at most wholeBytes stored as bytes is read whole and its lines
// shuffled in place. Otherwise its lines go, each into a part that a draw picks, through scratch files in the
// data folder; each part is then read whole and its lines shuffled (parts of about partBytes: a shuffle
// within the processor's cache is several times as fast as one across main memory). A file that would need
// more than maxParts goes through the line table.
struct ShuffleParts
{
    std::uint64_t partBytes = std::uint64_t{16} << 20;
    std::uint64_t maxParts = 512;
    std::uint64_t wholeBytes = std::uint64_t{64} << 20;
};

// Sort lines' 随机打乱 for one listed file, its reader open and not yet read: every order of its lines as
// likely, the same seed giving the same one. False for a file it leaves to the line table (one larger than
// the parts hold).
bool shuffleFileStreamed(JobContext& context, std::size_t index, LineReader& reader, std::uint64_t seed,
                         const ShuffleParts& parts = {});

namespace testhooks {
// The parts Sort lines' shuffle uses: a test makes them small, to have many parts of a small file.
inline ShuffleParts shuffleParts;
} // namespace testhooks

} // namespace lindquay
