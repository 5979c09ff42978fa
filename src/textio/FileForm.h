#pragma once

#include "platform/FileDescriptor.h"
#include "textio/EncodingCheck.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lindquay {

enum class LineEnding { CrLf, Lf };

// How a line read was ended: the last line of a file may have no terminator.
enum class Terminator : unsigned char { None, Lf, CrLf };

// How a file holds the text that the commands see. UTF-16 files are seen as UTF-8 and written back as UTF-16
// in their byte order.
enum class Storage { Bytes, Utf16Le, Utf16Be };

// The encoding and line end a job was told to use.
struct FormChoice
{
    // "auto" (a byte order mark, else valid UTF-8, else GB18030), "system", "UTF-8", "GB18030", "UTF-16LE",
    // "UTF-16BE", or another ASCII-compatible encoding the converter knows.
    std::string encoding = "auto";
    // Every written line ends so; nullopt keeps each file's own (its first line end, CR LF when it has none).
    std::optional<LineEnding> lineEnding;
    // The bytes as they stand, no byte order mark looked for: the program's own scratch files.
    bool raw = false;

    static FormChoice rawBytes()
    {
        FormChoice choice;
        choice.raw = true;
        return choice;
    }
};

// A file's form, found once before a command reads it.
struct FileForm
{
    std::string encoding = "UTF-8";           // as shown to people, e.g. "GB18030", "UTF-16LE"
    std::string codec = "UTF-8";              // the TextCodec of the lines as the commands see them
    Storage storage = Storage::Bytes;         //
    std::string bom;                          // the byte order mark as found at the start, "" for none
    std::optional<LineEnding> found;          // the file's first line end; nullopt when it has none
    LineEnding lineEnding = LineEnding::CrLf; // what written lines end with
    // Under "与原文件一致": a line a rewrite keeps goes out with the terminator it had (none for a last line
    // without one); only lines made or changed take lineEnding.
    bool keepEnds = false;
    // NUL bytes in the start of a file not in UTF-16, or a start that is mostly not text in the encoding
    // used: the rewriting commands leave such a file alone unless told to include binary files.
    bool binary = false;
    // Without a byte order mark and under "auto": an encoding the text more likely is in than the one used,
    // as ICU's charset detector judges it ("windows-1252"); empty when it is not confident.
    std::string likely;
    // The lines (counted from 1) of the first few bytes that are not UTF-8 in a file taken as UTF-8 all the
    // same, since they are so few.
    std::vector<std::uint64_t> strayLines;

    // "GB18030, CR LF", "UTF-16LE BOM, CR LF", "UTF-8, 无换行符", "GB18030, LF，可能是 windows-1252": the
    // form as found.
    std::string describe() const;
    // The same for the form a rewrite writes: the line end the written lines get (a chosen one where the
    // job converts), "无换行符" only for a file without any.
    std::string describeWritten() const;
};

// The start of a file in which NUL bytes make it binary, and from which ICU's detector judges its encoding.
inline constexpr std::size_t kSampleSize = 64 * 1024;
// Under "auto" a file whose start is UTF-8 but for at most one invalid sequence in this many bytes is UTF-8,
// those bytes kept as they are: a log with a stray byte stays UTF-8 rather than turning into GB18030. A stray
// byte inside a Chinese character makes up to three invalid sequences; GBK text has one in 3 to 16 bytes, and
// mostly ASCII with a GBK line in 50 one in 22 to 372 (tools/measure-detection), and fails the share of valid
// characters around the strays besides.
inline constexpr std::uint64_t kStrayBytesPer = 1000;

// Under "auto" the UTF-8 check looks at this much of a file's start (it reads about 6 GB/s from the page
// cache on these machines, so 256 MiB cost some 40 ms); a larger file is judged by its start.
inline constexpr std::uint64_t kDetectionLimit = std::uint64_t{256} << 20;

// Throws std::invalid_argument, with a message for people, for an encoding name FormChoice cannot take.
void checkEncodingName(std::string_view name);
// Whether name is UTF-16LE or UTF-16BE (and which).
bool isUtf16Name(std::string_view name, bool* bigEndian = nullptr);
// The TextCodec name for the lines of files read under a choice of encoding: UTF-8 for "auto" and UTF-16
// (whose files the commands see as UTF-8), the name itself otherwise.
std::string codecNameOf(std::string_view encoding);

// What detectForm found, and how the validity of the rest is to be judged.
struct Detection
{
    FileForm form;
    // The bytes from checkFrom on are still to be fed to check, in order (null for UTF-16, whose decoder
    // judges them). Everything before has been judged.
    std::unique_ptr<EncodingCheck> check;
    std::uint64_t checkFrom = 0;
    // Bytes judged already were not all text in the encoding (a few stray bytes in UTF-8).
    bool invalidSeen = false;
};

// Finds the form of the regular file open at fd, of size bytes, without moving its position. path names it in
// errors.
Detection detectForm(const FileDescriptor& fd, std::uint64_t size, const FormChoice& choice,
                     const std::filesystem::path& path);

// The form a file that cannot be looked at (a pipe) is taken to have.
Detection assumedForm(const FormChoice& choice);

} // namespace lindquay
