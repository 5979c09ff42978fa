#include "textio/FileForm.h"

#include "platform/Files.h"
#include "platform/PerThread.h"
#include "platform/ThreadGroup.h"
#include "textio/FileError.h"
#include "textio/TextCodec.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <unicode/ucsdet.h>
#include <unicode/utf8.h>

namespace lindquay {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";
constexpr std::string_view kGb18030Bom = "\x84\x31\x95\x33";
// Pieces of this size stay in the processor's cache between the copy and the check.
constexpr std::size_t kChunk = 256 * 1024;

std::string lower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool isAuto(std::string_view name)
{
    return lower(name) == "auto";
}

bool startsWith(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

// Reads a file's bytes by offset, leaving its offset alone.
class Pread
{
public:
    Pread(const FileDescriptor& fd, std::uint64_t size, const std::filesystem::path& path)
        : fd_(fd), size_(size), path_(path)
    {
    }

    // Up to n bytes at offset; fewer only at the end of the file.
    std::size_t read(std::uint64_t offset, char* out, std::size_t n) const
    {
        std::error_code ec;
        const std::size_t got = platform::readAt(fd_, offset, out, n, ec);
        if (ec)
            FileError::fromErrorCode("读取文件", path_, ec);
        return got;
    }

    // Calls visit(bytes, offset) for the bytes from `from` up to `to` (or the end), piece by piece, until it
    // returns false.
    template <typename Visit> void each(std::uint64_t from, std::uint64_t to, Visit visit) const
    {
        to = std::min(to, size_);
        char* buf = buffer();
        while (from < to) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, to - from));
            const std::size_t got = read(from, buf, want);
            if (got == 0 || !visit(std::string_view(buf, got), from))
                return;
            from += got;
        }
    }

    std::uint64_t size() const { return size_; }

private:
    // On a page boundary: the kernel copies into a buffer that is not aligned like its pages several times
    // slower (measured here: 23 ms against 4.3 ms for 58 MB in pieces of 1 MiB).
    // Aligned by hand in a larger block: MinGW has no std::aligned_alloc.
    static char* buffer()
    {
        struct Aligned
        {
            std::unique_ptr<char[]> block;
            char* page = nullptr;
        };
        Aligned& buf = platform::perThread<Aligned, Aligned>();
        if (!buf.page) {
            std::size_t room = kChunk + 4096;
            buf.block.reset(new (std::nothrow) char[room]);
            void* at = buf.block.get();
            if (at)
                buf.page = static_cast<char*>(std::align(4096, kChunk, at, room));
        }
        if (!buf.page)
            throw std::bad_alloc();
        return buf.page;
    }

    const FileDescriptor& fd_;
    std::uint64_t size_;
    const std::filesystem::path& path_;
};

// A large file's start is checked by several threads, each from a character boundary near its share's start
// to the next share's; what is left of the last share's check goes on to the reader. Small files are checked
// here alone.
constexpr std::uint64_t kShareMin = 8 << 20;
constexpr unsigned kMaxShares = 8;

bool isContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Whether the bytes from the start up to kDetectionLimit (or the end of the file) are UTF-8; checked tells
// how many were looked at. last has checked the last share and is finished when the file ends there.
bool checkUtf8Start(const Pread& file, EncodingCheck& last, std::uint64_t& checked)
{
    const std::uint64_t end = std::min(file.size(), kDetectionLimit);
    checked = end;
    // Files read at once (several workers of a walk) share the cores: the threads of all checks running
    // together stay within their number.
    static std::atomic<unsigned> helping{0};
    // Asked once: the system answers by reading a file, which a walk over many small files would do for each.
    static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned busy = helping.load(std::memory_order_relaxed);
    const unsigned free = cores > busy ? cores - busy : 1;
    const auto shares = static_cast<unsigned>(
        std::clamp<std::uint64_t>(end / kShareMin, 1, std::min<unsigned>(kMaxShares, free)));
    helping.fetch_add(shares - 1, std::memory_order_relaxed);
    struct Release
    {
        unsigned n;
        ~Release() { helping.fetch_sub(n, std::memory_order_relaxed); }
    } release{shares - 1};

    // Where each share starts: the first byte at or after its even share that begins a character. Four
    // continuation bytes in a row are no UTF-8 at all.
    std::vector<std::uint64_t> starts = {0};
    for (unsigned k = 1; k < shares; ++k) {
        const std::uint64_t at = end / shares * k;
        char bytes[4];
        const std::size_t got = file.read(at, bytes, sizeof bytes);
        std::size_t skip = 0;
        while (skip < got && isContinuation(bytes[skip]))
            ++skip;
        if (skip == sizeof bytes)
            return false;
        starts.push_back(at + skip);
    }
    starts.push_back(end);

    // The last share's check goes on to the reader; each of the others is checked to its end with one of its
    // own.
    std::atomic<bool> failed{false};
    const auto checkShare = [&](std::size_t k) {
        try {
            std::unique_ptr<EncodingCheck> own;
            EncodingCheck& check = k + 1 < shares ? *(own = EncodingCheck::forUtf8()) : last;
            file.each(starts[k], starts[k + 1], [&](std::string_view bytes, std::uint64_t) {
                check.feed(bytes);
                return check.ok() && !failed.load(std::memory_order_relaxed);
            });
            // A share before the last ends where a character begins, so nothing of its own may be left cut.
            if (k + 1 < shares)
                check.finish();
            if (!check.ok())
                failed = true;
        } catch (...) {
            failed = true;
            throw;
        }
    };
    platform::ThreadGroup::runEach(shares, checkShare);
    if (failed)
        return false;
    // A character cut by the end of the file is no UTF-8 either.
    return end < file.size() || last.finish();
}

// The offsets of the first few invalid sequences are kept, to name their lines.
constexpr std::size_t kStraysNamed = 5;

// Where a stray sequence is tolerated, the text around it is UTF-8: valid characters beyond ASCII outnumber
// the strays this many times. ASCII text with a few GBK characters has hardly any.
constexpr std::uint64_t kValidPerStray = 8;

// Whether the bytes up to end hold at most bound invalid UTF-8 sequences (a character cut by end counts as
// one), among enough valid characters beyond ASCII; offsets gets where the first few are. Only a file that
// failed the fast check comes here.
bool fewStrays(const Pread& file, std::uint64_t end, std::uint64_t bound, std::vector<std::uint64_t>& offsets)
{
    std::uint64_t wide = 0;
    std::vector<char> buf(kChunk);
    std::uint64_t invalid = 0;
    std::uint64_t pos = 0;
    while (pos < end) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, end - pos));
        const std::size_t got = file.read(pos, buf.data(), want);
        if (got == 0)
            break;
        const bool last = pos + got >= end;
        const auto* p = reinterpret_cast<const std::uint8_t*>(buf.data());
        std::size_t i = 0;
        while (i < got) {
            if (p[i] < 0x80) {
                ++i;
                continue;
            }
            // A character that may go on past this piece is read again with the next.
            if (!last && got - i < 4)
                break;
            const auto rest = static_cast<std::int32_t>(std::min<std::size_t>(got - i, 4));
            std::int32_t k = 0;
            UChar32 c;
            U8_NEXT(p + i, k, rest, c);
            if (c < 0) {
                if (++invalid > bound)
                    return false;
                if (offsets.size() < kStraysNamed)
                    offsets.push_back(pos + i);
            } else {
                ++wide;
            }
            i += static_cast<std::size_t>(k);
        }
        pos += i;
    }
    return wide >= invalid * kValidPerStray;
}

// The line (from 1) each of the sorted offsets lies on.
std::vector<std::uint64_t> linesAt(const Pread& file, const std::vector<std::uint64_t>& offsets)
{
    std::vector<std::uint64_t> lines;
    if (offsets.empty())
        return lines;
    std::uint64_t line = 1;
    std::size_t next = 0;
    file.each(0, offsets.back() + 1, [&](std::string_view bytes, std::uint64_t at) {
        std::size_t from = 0;
        while (next < offsets.size() && offsets[next] < at + bytes.size()) {
            const auto upTo = static_cast<std::size_t>(offsets[next] - at);
            line += static_cast<std::uint64_t>(std::count(bytes.begin() + from, bytes.begin() + upTo, '\n'));
            from = upTo;
            lines.push_back(line);
            ++next;
        }
        line += static_cast<std::uint64_t>(std::count(bytes.begin() + from, bytes.end(), '\n'));
        return next < offsets.size();
    });
    return lines;
}

// ASCII text in UTF-16 without a byte order mark: every other byte NUL. Returns whether it is big-endian.
std::optional<bool> bomlessUtf16(std::string_view sample)
{
    const std::size_t units = sample.size() / 2;
    if (units == 0)
        return std::nullopt;
    std::size_t zeroFirst = 0, zeroSecond = 0;
    for (std::size_t i = 0; i + 1 < sample.size(); i += 2) {
        zeroFirst += sample[i] == 0;
        zeroSecond += sample[i + 1] == 0;
    }
    // Most units ASCII (their high byte NUL), almost no low byte NUL.
    const auto mostly = [units](std::size_t n) { return n * 10 >= units * 6; };
    const auto hardly = [units](std::size_t n) { return n * 20 <= units; };
    if (mostly(zeroSecond) && hardly(zeroFirst))
        return false;
    if (mostly(zeroFirst) && hardly(zeroSecond))
        return true;
    return std::nullopt;
}

// A control character no text file holds (tab, line ends, form feed, escape and backspace do occur).
bool isStrayControl(unsigned char c)
{
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v' && c != 0x1B &&
           c != '\b';
}

// Too small a start says nothing about the share of bytes that are not text.
constexpr std::size_t kJudgedSample = 256;

// Whether the sample looks binary in codec's encoding: a NUL byte, or more than one byte in ten that does
// not decode or is a control character no text holds.
bool looksBinary(std::string_view sample, const TextCodec& codec)
{
    if (std::memchr(sample.data(), 0, sample.size()))
        return true;
    if (sample.size() < kJudgedSample)
        return false;
    std::size_t odd = 0;
    for (const char c : sample)
        odd += isStrayControl(static_cast<unsigned char>(c));
    const auto check = EncodingCheck::forCodec(codec);
    check->feed(sample);
    if (!check->ok()) {
        for (std::size_t i = 0; i < sample.size();) {
            std::size_t length = 1;
            if (codec.decodeChar(sample.substr(i), length) >= TextCodec::kUndecodable)
                ++odd;
            i += std::max<std::size_t>(length, 1);
        }
    }
    return odd * 10 > sample.size();
}

// Whether the sample read as GB18030 looks like Chinese: most of its double-byte characters in the common
// area (both bytes A1..FE), where single-byte Western text makes pairs with ASCII letters.
bool plausibleGb18030(std::string_view sample)
{
    std::size_t pairs = 0, common = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(sample.data());
    for (std::size_t i = 0; i + 1 < sample.size();) {
        if (p[i] < 0x81 || p[i] == 0xFF) {
            ++i;
            continue;
        }
        if (p[i + 1] >= 0x30 && p[i + 1] <= 0x39) {
            i += 4;
            continue;
        }
        ++pairs;
        common += p[i] >= 0xA1 && p[i + 1] >= 0xA1 && p[i + 1] != 0xFF;
        i += 2;
    }
    return common * 2 >= pairs;
}

// ICU's detector as a second opinion on text about to be read as GB18030: the single-byte Western or
// Cyrillic encoding it is confident of, by its Windows name, or "".
std::string likelySingleByte(std::string_view sample)
{
    struct Known
    {
        const char* icu;
        const char* shown;
        bool western;
    };
    static constexpr Known known[] = {
        {"ISO-8859-1", "windows-1252", true}, {"windows-1252", "windows-1252", true},
        {"ISO-8859-2", "windows-1250", true}, {"windows-1250", "windows-1250", true},
        {"ISO-8859-9", "windows-1254", true}, {"windows-1254", "windows-1254", true},
        {"ISO-8859-5", "ISO-8859-5", false},  {"windows-1251", "windows-1251", false},
        {"KOI8-R", "KOI8-R", false},
    };
    // Confident on its own (short Chinese text in GBK scores 50 for windows-1252), or less so where the
    // GB18030 reading makes no Chinese of it.
    constexpr std::int32_t kConfident = 75;
    constexpr std::int32_t kLeaning = 20;
    UErrorCode err = U_ZERO_ERROR;
    UCharsetDetector* detector = ucsdet_open(&err);
    if (U_FAILURE(err))
        return {};
    struct Close
    {
        UCharsetDetector* d;
        ~Close() { ucsdet_close(d); }
    } close{detector};
    ucsdet_setText(detector, sample.data(), static_cast<std::int32_t>(sample.size()), &err);
    std::int32_t count = 0;
    const UCharsetMatch** matches = ucsdet_detectAll(detector, &count, &err);
    if (U_FAILURE(err) || count == 0)
        return {};
    std::int32_t gb = 0;
    const Known* best = nullptr;
    std::int32_t bestConfidence = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        UErrorCode e = U_ZERO_ERROR;
        const char* name = ucsdet_getName(matches[i], &e);
        const std::int32_t confidence = ucsdet_getConfidence(matches[i], &e);
        if (U_FAILURE(e) || !name)
            continue;
        const std::string n = name;
        if (n == "GB18030")
            gb = std::max(gb, confidence);
        for (const Known& k : known) {
            if (n == k.icu && confidence > bestConfidence) {
                best = &k;
                bestConfidence = confidence;
            }
        }
    }
    if (!best || bestConfidence <= gb)
        return {};
    if (bestConfidence >= kConfident)
        return best->shown;
    if (bestConfidence >= kLeaning && !plausibleGb18030(sample))
        return best->western ? "windows-1252" : best->shown;
    return {};
}

// Looks for the first LF of a byte-stored file, piece by piece.
class ByteLineEnd
{
public:
    void look(std::string_view bytes)
    {
        if (found_ || bytes.empty())
            return;
        if (const void* lf = std::memchr(bytes.data(), '\n', bytes.size())) {
            const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data());
            const char before = at > 0 ? bytes[at - 1] : last_;
            found_ = before == '\r' ? LineEnding::CrLf : LineEnding::Lf;
            return;
        }
        last_ = bytes.back();
    }
    bool done() const { return found_.has_value(); }
    std::optional<LineEnding> found() const { return found_; }

private:
    std::optional<LineEnding> found_;
    char last_ = 0;
};

// The first U+000A of a UTF-16 file; pieces start at even offsets.
std::optional<LineEnding> utf16LineEnd(const Pread& file, std::uint64_t from, bool bigEndian)
{
    std::optional<LineEnding> found;
    unsigned previous = 0;
    file.each(from, kDetectionLimit, [&](std::string_view bytes, std::uint64_t) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        const std::size_t units = bytes.size() / 2;
        for (std::size_t i = 0; i < units; ++i) {
            const unsigned unit = bigEndian ? (p[2 * i] << 8 | p[2 * i + 1]) : (p[2 * i + 1] << 8 | p[2 * i]);
            if (unit == 0x0A) {
                found = previous == 0x0D ? LineEnding::CrLf : LineEnding::Lf;
                return false;
            }
            previous = unit;
        }
        return true;
    });
    return found;
}

// The byte order mark of an ASCII-compatible encoding: U+FEFF in it.
std::string bomOf(const TextCodec& codec)
{
    if (codec.isUtf8())
        return std::string(kUtf8Bom);
    bool lossless = true;
    std::string bom;
    try {
        bom = codec.fromUtf8("\xEF\xBB\xBF", &lossless);
    } catch (const std::invalid_argument&) {
        return {};
    }
    return lossless ? bom : std::string();
}

// The name people know an encoding by: UTF-8 and GB18030 as usually written, the locale's own name for
// "system", anything else as given.
std::string shownName(std::string_view requested, const TextCodec& codec)
{
    const std::string canonical = lower(codec.name());
    if (codec.isUtf8())
        return "UTF-8";
    if (canonical == "gb18030")
        return "GB18030";
    if (lower(requested) == "system" || requested.empty())
        return TextCodec::systemEncodingName();
    return std::string(requested);
}

} // namespace

std::string FileForm::describe() const
{
    std::string text = encoding;
    if (!bom.empty())
        text += " BOM";
    text += ", ";
    if (!found)
        text += "无换行符";
    else
        text += *found == LineEnding::CrLf ? "CR LF" : "LF";
    if (!likely.empty())
        text += "，可能是 " + likely;
    if (binary)
        text += "，看起来不是文本文件";
    return text;
}

std::string FileForm::describeWritten() const
{
    FileForm written = *this;
    if (found)
        written.found = lineEnding;
    return written.describe();
}

bool isUtf16Name(std::string_view name, bool* bigEndian)
{
    const std::string n = lower(name);
    const bool le = n == "utf-16le" || n == "utf16le";
    const bool be = n == "utf-16be" || n == "utf16be";
    if (bigEndian)
        *bigEndian = be;
    return le || be;
}

std::string codecNameOf(std::string_view encoding)
{
    if (isAuto(encoding) || isUtf16Name(encoding))
        return "UTF-8";
    return std::string(encoding);
}

void checkEncodingName(std::string_view name)
{
    if (isAuto(name) || isUtf16Name(name))
        return;
    const TextCodec codec(name); // throws for a name it cannot use
}

Detection assumedForm(const FormChoice& choice)
{
    Detection d;
    d.form.lineEnding = choice.lineEnding.value_or(LineEnding::CrLf);
    d.form.keepEnds = !choice.lineEnding && !choice.raw;
    if (choice.raw)
        return d;
    bool bigEndian = false;
    if (isUtf16Name(choice.encoding, &bigEndian)) {
        d.form.encoding = bigEndian ? "UTF-16BE" : "UTF-16LE";
        d.form.storage = bigEndian ? Storage::Utf16Be : Storage::Utf16Le;
        return d;
    }
    const std::string_view name = isAuto(choice.encoding) ? std::string_view("UTF-8") : choice.encoding;
    const TextCodec codec(name);
    d.form.encoding = shownName(name, codec);
    d.form.codec = codec.name();
    d.check = EncodingCheck::forCodec(codec);
    return d;
}

Detection detectForm(const FileDescriptor& fd, std::uint64_t size, const FormChoice& choice,
                     const std::filesystem::path& path)
{
    if (choice.raw)
        return assumedForm(choice);
    const Pread file(fd, size, path);
    char headBytes[4];
    const std::string_view head(headBytes, file.read(0, headBytes, sizeof headBytes));

    std::string sample(static_cast<std::size_t>(std::min<std::uint64_t>(size, kSampleSize)), '\0');
    sample.resize(file.read(0, sample.data(), sample.size()));

    Detection d;
    FileForm& form = d.form;
    bool bigEndian = false;
    bool utf16 = false;
    if (isAuto(choice.encoding)) {
        if (startsWith(head, kUtf8Bom)) {
            form.bom = std::string(kUtf8Bom);
            d.check = EncodingCheck::forUtf8();
        } else if (startsWith(head, kUtf16LeBom) || startsWith(head, kUtf16BeBom)) {
            utf16 = true;
            bigEndian = startsWith(head, kUtf16BeBom);
            form.bom = std::string(bigEndian ? kUtf16BeBom : kUtf16LeBom);
        } else if (const auto utf16BigEndian = bomlessUtf16(sample)) {
            utf16 = true;
            bigEndian = *utf16BigEndian;
        } else {
            // Valid UTF-8 throughout the bytes looked at (but for a stray byte here and there) is UTF-8;
            // anything else is GB18030. The check goes on from where it stops for the bytes past the limit.
            auto check = EncodingCheck::forUtf8();
            std::uint64_t checked = 0;
            std::vector<std::uint64_t> strays;
            if (checkUtf8Start(file, *check, checked)) {
                d.check = std::move(check);
                d.checkFrom = checked;
            } else if (fewStrays(file, checked, checked / kStrayBytesPer, strays)) {
                form.strayLines = linesAt(file, strays);
                d.invalidSeen = true;
                d.check = EncodingCheck::forUtf8();
                d.checkFrom = checked;
            } else {
                form.encoding = form.codec = "GB18030";
                if (startsWith(head, kGb18030Bom))
                    form.bom = std::string(kGb18030Bom);
                d.check = EncodingCheck::forCodec(TextCodec("GB18030"));
                d.checkFrom = form.bom.size();
                // NUL bytes make it binary, whatever the detector would make of them.
                if (form.bom.empty() && !std::memchr(sample.data(), 0, sample.size()))
                    form.likely = likelySingleByte(sample);
            }
        }
    } else if (isUtf16Name(choice.encoding, &bigEndian)) {
        utf16 = true;
        if (startsWith(head, bigEndian ? kUtf16BeBom : kUtf16LeBom))
            form.bom = std::string(bigEndian ? kUtf16BeBom : kUtf16LeBom);
    } else {
        const TextCodec codec(choice.encoding);
        form.encoding = shownName(choice.encoding, codec);
        form.codec = codec.name();
        const std::string bom = bomOf(codec);
        if (!bom.empty() && startsWith(head, bom))
            form.bom = bom;
        d.check = EncodingCheck::forCodec(codec);
        d.checkFrom = form.bom.size();
    }

    if (utf16) {
        form.encoding = bigEndian ? "UTF-16BE" : "UTF-16LE";
        form.storage = bigEndian ? Storage::Utf16Be : Storage::Utf16Le;
        form.found = utf16LineEnd(file, form.bom.size(), bigEndian);
    } else {
        ByteLineEnd lineEnd;
        file.each(form.bom.size(), kDetectionLimit, [&](std::string_view bytes, std::uint64_t) {
            lineEnd.look(bytes);
            return !lineEnd.done();
        });
        form.found = lineEnd.found();
        form.binary = form.likely.empty() &&
                      looksBinary(std::string_view(sample).substr(std::min(form.bom.size(), sample.size())),
                                  TextCodec(form.codec));
    }
    form.lineEnding = choice.lineEnding.value_or(form.found.value_or(LineEnding::CrLf));
    form.keepEnds = !choice.lineEnding;
    return d;
}

} // namespace lindquay
