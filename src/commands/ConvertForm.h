#pragma once

#include "textio/FileForm.h"
#include "textio/TextCodec.h"

#include <cstdint>
#include <optional>
#include <string>

namespace lindquay {

class BranchUi;
struct JobContext;
enum class BranchEnd;

// The Convert panel's entries.
struct ConvertPanel
{
    enum class Target { Utf8, Utf8Bom, Gb18030, Utf16Le, Utf16Be, Keep };
    enum class Ending { Keep, CrLf, Lf };
    Target target = Target::Utf8;     // 目标编码
    Ending lineEnding = Ending::Keep; // 换行符
    bool replaceInvalid = false;      // 替换无法转换的字符
    bool detectOnly = false;          // 检测: list each file's form, change nothing
};

// Lists the files' forms (detectOnly), or converts every listed file into the target form.
BranchEnd runConvert(ConvertPanel panel, JobContext& context, BranchUi& ui);

// The form a file found in source is written in: target's encoding and byte order mark (or the source's, for
// Keep), ending's line end (or the source's).
FileForm targetForm(const FileForm& source, ConvertPanel::Target target, ConvertPanel::Ending ending);

// The bytes of a line that are not text in an encoding: what stops a conversion, with where they are.
class InvalidBytesError : public EncodingError
{
public:
    InvalidBytesError(const std::string& path, std::int64_t line, const std::string& encoding,
                      const std::string& bytes);
};

// Converts the file at path, read in the form the job's choice finds, into the target form (targetForm);
// a file already in that form, byte for byte, is not rewritten, nor is one that looks binary unless the job
// includes binary files (JobContext::leavesAlone). Bytes that are no text in the source's
// encoding stop the file before anything is replaced (InvalidBytesError), unless replaceInvalid, which writes
// U+FFFD for each and counts them. index is the file's position in the job's list.
void ConvertFile(const std::string& path, ConvertPanel::Target target, ConvertPanel::Ending ending,
                 bool replaceInvalid, const JobContext& context, std::size_t index);

// One line that says what the file at path is, as read under the job's choice: its encoding, byte order mark,
// line ends and whether bytes foreign to its encoding occur; and, where the encoding was guessed and ICU's
// charset detector guesses otherwise, that the guess is unsure.
std::string DescribeFile(const std::string& path, const JobContext& context, std::size_t index);

} // namespace lindquay
