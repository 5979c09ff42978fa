// Feeds arbitrary bytes through LineReader and TextCodec. The first byte picks a layout: the bytes as they
// are, or placed just behind 1 MiB of short lines (so lines and CR LF pairs straddle a buffer refill), or
// glued to the end of one line longer than the buffer (so it has to grow).
#include "textio/LineReader.h"
#include "textio/TextCodec.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/utf8.h>

namespace {

// The layouts below aim at this boundary, so it has to equal the reader's buffer size for their
// bytes to land on a refill.
constexpr std::size_t kReaderBuffer = std::size_t{1} << 20;

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "LineReaderFuzz: %s\n", what);
        std::abort();
    }
}

// The file is made on the first call and reused for later inputs, which saves creating one per
// run.
const std::string& scratchPath()
{
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        // mkstemp writes the chosen name over the X characters, so the template has to be a
        // writable string. An empty TMPDIR counts as unset.
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/lindquay-fuzz-XXXXXX";
        const int fd = ::mkstemp(templ.data());
        check(fd >= 0, "cannot create the scratch file");
        ::close(fd);
        // atexit takes a plain function without captures, so the path needs static storage. The
        // string is constructed before the handler is registered, which means the handler runs
        // before the string is destroyed.
        static std::string removeAtExit;
        removeAtExit = templ;
        std::atexit([] { ::unlink(removeAtExit.c_str()); });
        return templ;
    }();
    return path;
}

void writeScratch(const std::string& bytes)
{
    // Truncating matters because a shorter input would otherwise keep the tail of the one before.
    // There is no O_CREAT, so scratchPath() has to have made the file.
    const int fd = ::open(scratchPath().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    check(fd >= 0, "cannot open the scratch file");
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        check(n > 0, "cannot write the scratch file");
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// The bytes to read; `filler` receives how many leading bytes are generated padding.
std::string layout(const std::uint8_t* data, std::size_t size, std::size_t& filler)
{
    filler = 0;
    // Too short to hold both a layout and an offset byte, so all of it is content.
    if (size < 2)
        return std::string(reinterpret_cast<const char*>(data), size);
    const std::uint8_t mode = data[0];
    const std::size_t offset = data[1];
    std::string tail(reinterpret_cast<const char*>(data + 2), size - 2);
    // Two of the eight remainders pick a special layout; the others take the bytes unchanged, from
    // the second one on.
    switch (mode % 8) {
    case 2: {
        std::string bytes;
        // Leaves offset bytes of the tail before the boundary. With offset 3 and a tail of "ab" CR
        // LF, the CR is the last byte of the first MiB and the LF the first byte of the next.
        const std::size_t padding = kReaderBuffer - offset;
        bytes.reserve(padding + tail.size());
        while (bytes.size() + 256 <= padding)
            bytes.append(255, 'p').push_back('\n');
        // Fills up what is less than a whole 256-byte line: offset 3 leaves 253 bytes after 4095
        // lines. There is no LF here, so the tail continues this line; with offset 0 nothing is
        // added.
        bytes.append(padding - bytes.size(), 'q');
        filler = padding;
        return bytes + tail;
    }
    case 3: {
        // Bit 3 of the mode picks one or two buffer lengths: mode 3 gives 1 MiB less the offset,
        // mode 11 gives 2 MiB less the offset.
        const std::size_t length = kReaderBuffer * (1 + (mode >> 3 & 1)) - offset;
        filler = length;
        return std::string(length, 'a') + tail;
    }
    default:
        return std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    }
}

bool validUtf8(std::string_view s)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    const auto n = static_cast<std::int32_t>(s.size());
    for (std::int32_t i = 0; i < n;) {
        UChar32 c;
        U8_NEXT(p, i, n, c);
        if (c < 0)
            return false;
    }
    return true;
}

// Decodes the line one character at a time and uses the resulting offsets as the reference for the
// codec's other methods.
void checkCodec(const lindquay::TextCodec& codec, std::string_view line)
{
    using lindquay::TextCodec;
    // Entry k is the byte where character k starts; the last entry is the end of the line, so
    // there is one more entry than characters.
    std::vector<std::size_t> offsets{0};
    for (std::size_t i = 0; i < line.size();) {
        std::size_t length = 0;
        const char32_t c = codec.decodeChar(line.substr(i), length);
        // Comes before the length is used: 0 would keep the loop in place, and a length beyond the
        // rest would move i past the line.
        check(length >= 1 && length <= 4 && length <= line.size() - i, "decodeChar length out of range");
        check(codec.charLength(line.substr(i)) == length, "charLength differs from decodeChar");
        const auto first = static_cast<unsigned char>(line[i]);
        if (first < 0x80)
            check(length == 1 && c == first, "ASCII byte not decoded as itself");
        // A byte that fits no character stands for itself above kUndecodable: 0xFF has to give
        // kUndecodable + 255 with length 1.
        if (c >= TextCodec::kUndecodable)
            check(length == 1 && c == TextCodec::kUndecodable + first, "undecodable byte not one character");
        else
            check(c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF), "decoded a value that is no character");
        // Encoding the character again must give the same bytes, which also rules out accepting
        // overlong forms.
        if (codec.isUtf8() && c < TextCodec::kUndecodable) {
            char buf[4];
            std::int32_t n = 0;
            UBool error = false;
            U8_APPEND(reinterpret_cast<std::uint8_t*>(buf), n, 4, static_cast<UChar32>(c), error);
            check(!error && line.substr(i, length) == std::string_view(buf, static_cast<std::size_t>(n)),
                  "UTF-8 character does not round-trip");
        }
        i += length;
        offsets.push_back(i);
    }
    check(offsets.back() == line.size(), "character lengths do not sum to the line length");
    const std::size_t count = offsets.size() - 1;
    check(codec.countChars(line) == count, "countChars differs from the decoded characters");
    // Samples long lines to limit the work to at most 32 calls. For 100 characters the step is 6
    // and the last k is 96, so the full count gets its own check after the loop.
    const std::size_t step = count <= 16 ? 1 : count / 16;
    for (std::size_t k = 0; k <= count; k += step)
        check(codec.prefixBytes(line, k) == offsets[k], "prefixBytes differs from the decoded characters");
    check(codec.prefixBytes(line, count) == line.size(), "prefixBytes of all characters is not the line");
    check(codec.prefixBytes(line, count + 1) == line.size(), "prefixBytes past the end is not the line");
    // One folded character per original one keeps character positions the same in both.
    check(codec.foldCase(line).size() == count, "foldCase changed the number of characters");
    check(validUtf8(codec.toUtf8(line)), "toUtf8 gave invalid UTF-8");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const lindquay::TextCodec utf8("utf-8");
    static const lindquay::TextCodec gb18030("gb18030");

    std::size_t filler = 0;
    const std::string bytes = layout(data, size, filler);
    writeScratch(bytes);

    lindquay::LineReader reader(scratchPath());
    check(reader.size() == bytes.size(), "size() is not the file's size");
    // Where the next line has to start in the input; each round moves it past the line and its
    // terminator.
    std::size_t at = 0;
    std::string_view line;
    while (reader.next(line)) {
        check(at < bytes.size(), "a line after the end of the input");
        check(std::string_view(bytes).substr(at, line.size()) == line,
              "a line differs from the input's bytes");
        at += line.size();
        if (at == bytes.size()) {
            // Input that ends in a terminator has no further line: "a" LF gives one line, not two.
            check(!line.empty(), "an empty line after the last terminator");
        } else if (bytes.compare(at, 2, "\r\n") == 0) {
            at += 2;
        } else {
            check(bytes[at] == '\n', "a line ended before its terminator");
            // Reached only when no CR LF starts at this position, so a CR at the end of the line
            // would belong to the LF that follows. The empty test protects back().
            check(line.empty() || line.back() != '\r', "CR LF split into a CR in the line and an LF");
            at += 1;
        }
        check(line.find('\n') == std::string_view::npos, "LF inside a line");
        // The count has to include the terminator just passed, not only the line's text.
        check(reader.bytesConsumed() == at, "bytesConsumed() lags behind the lines");
        // The padding's own lines teach nothing about the codecs; a line that reaches into the input does.
        if (at > filler && line.size() <= 65536) {
            // Lines over 65536 bytes are left out, among them the long line of layout 3, which has
            // over a million bytes even with the largest offset.
            checkCodec(utf8, line);
            checkCodec(gb18030, line);
        }
    }
    // The checks in the loop only see lines that were returned; this one notices when the reader
    // stops early.
    check(at == bytes.size(), "the lines end before the input does");
    check(!reader.next(line), "next() returns a line after the end");
    return 0;
}
