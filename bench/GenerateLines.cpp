// Writes a deterministic test file of mixed ASCII and Chinese (UTF-8) lines, LF-terminated:
// about 30% repeats of earlier lines, some empty lines, some made of tabs and spaces only, a few long lines
// of thousands of characters, and the word "needle" in about 5% of the lines (the benchmarks' key).
//   lindquay_bench_gen LINES OUT [SEED]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// splitmix64: small, fast and the same on every machine.
class Random
{
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

private:
    std::uint64_t state_;
};

const char* const kWords[] = {"alpha",   "beta",  "Gamma", "delta", "order",  "invoice",  "customer", "Total",
                              "2024-05", "id=",   "OK",    "error", "path",   "/usr/lib", "value",    "x",
                              "Lorem",   "ipsum", "dolor", "sit",   "amet",   "12345",    "0.75",     "TAB",
                              "north",   "south", "EAST",  "west",  "report", "line",     "data",     "q"};

// Common Chinese characters, each three bytes in UTF-8.
const char kHanzi[] =
    "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产"
    "种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业"
    "本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利"
    "比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文"
    "总次品式活设及管特件长求老头基资边流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干"
    "做必战先回则任取据处队南给色光门即保治北造百规热领七海口东导器压志世金增争济阶油思术极交受联什认六共"
    "权收证改清己美再采转更单风切打白教速花带安场身车例真务具万每目至达走积示议声报斗完类八离华名确才科张"
    "信马节话米整空元况今集温传土许步群广石记需段研界拉林律叫且究观越织装影算低持音众书布复容儿须际商非验"
    "连断深难近矿千周委素技备半办青省列习响约支般史感劳便团往酸历市克何除消构府称太准精值号率族维划选标写"
    "存候毛亲快效斯院查江型眼王按格养易置派层片始却专状育厂京识适属圆包火住调满县局照参红细引听该铁价严龙";
constexpr std::size_t kHanziCount = (sizeof kHanzi - 1) / 3;

void appendWord(std::string& line, Random& rng)
{
    line += kWords[rng.below(sizeof kWords / sizeof kWords[0])];
}

void appendHanzi(std::string& line, Random& rng, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        line.append(kHanzi + 3 * rng.below(kHanziCount), 3);
}

// One fresh line of about `target` characters.
void makeLine(std::string& line, Random& rng, std::size_t target)
{
    line.clear();
    std::size_t chars = 0;
    while (chars < target) {
        const std::size_t kind = rng.below(10);
        if (kind < 4) {
            const std::size_t before = line.size();
            appendWord(line, rng);
            chars += line.size() - before;
        } else if (kind < 8) {
            const std::size_t n = 1 + rng.below(6);
            appendHanzi(line, rng, n);
            chars += n;
        } else {
            line += kind == 8 ? ' ' : '\t';
            ++chars;
            continue;
        }
        if (rng.below(4) == 0) {
            line += ' ';
            ++chars;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s LINES OUT [SEED]\n", argv[0]);
        return 2;
    }
    const std::uint64_t lines = std::strtoull(argv[1], nullptr, 10);
    const std::uint64_t seed = argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 20240521;
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    static char buffer[1 << 20];
    std::setvbuf(out, buffer, _IOFBF, sizeof buffer);

    Random rng(seed);
    // Earlier lines that repeats are drawn from; a bounded pool keeps memory flat at any size.
    std::vector<std::string> pool(1 << 16);
    std::size_t poolFilled = 0;
    std::string line;
    for (std::uint64_t n = 0; n < lines; ++n) {
        const std::size_t roll = rng.below(1000);
        if (roll < 300 && poolFilled > 0) {
            const std::string& again = pool[rng.below(poolFilled)];
            std::fwrite(again.data(), 1, again.size(), out);
            std::fputc('\n', out);
            continue;
        }
        if (roll < 320) {
            line.clear();
        } else if (roll < 330) {
            line.assign(1 + rng.below(6), ' ');
            for (char& c : line) {
                if (rng.below(2))
                    c = '\t';
            }
        } else if (roll < 331) {
            makeLine(line, rng, 2000 + rng.below(4000));
        } else {
            makeLine(line, rng, 6 + rng.below(40));
            if (roll < 382)
                line = rng.below(2) ? "needle " + line : line + " needle";
        }
        std::fwrite(line.data(), 1, line.size(), out);
        std::fputc('\n', out);
        if (poolFilled < pool.size())
            pool[poolFilled++] = line;
        else
            pool[rng.below(pool.size())] = line;
    }
    if (std::fclose(out) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
