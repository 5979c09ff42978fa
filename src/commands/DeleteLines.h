#pragma once

#include "commands/KeyMatch.h"
#include "commands/PatternMatch.h"
#include "textio/TextCodec.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace lindquay {

class BranchUi;
struct JobContext;
enum class BranchEnd;
struct FileForm;

// The Delete lines panel's entries.
struct DeletePanel
{
    enum class Mode {
        Range,   // the lines numbered firstLine to lastLine
        Key,     // the lines holding key at least minCount times
        Empty,   // the empty lines
        CharSet, // the lines made only of the ticked characters
    };
    Mode mode = Mode::Range;
    std::string firstLine = "1";
    std::string lastLine = "1";
    std::string key;
    std::string minCount = "1";
    bool ignoreCase = false;
    bool regex = false;        // key is a regular expression
    bool keepMatching = false; // Key mode keeps the lines that match and removes the others
    bool tabInSet = false;
    bool spaceInSet = false;
};

// Checks the panel for its mode, then rewrites every listed file.
BranchEnd runDelete(DeletePanel panel, JobContext& context, BranchUi& ui);

// The per-file routines of Delete lines. Each one rewrites the file at path once, safely, keeping every line
// it does not remove byte for byte; index is the file's position in the job's list (for progress).

// Removes the lines numbered first to last (inclusive, counted from 1); nothing when first > last.
void DeleteLineRange(const std::string& path, std::int32_t first, std::int32_t last,
                     const JobContext& context, std::size_t index);

// Removes the lines for which CountKeyMatch(line, key, minCount) holds, or with keepMatching all the others;
// keyFor gives the key in the file's encoding once its form is known.
void DeleteKeyLines(const std::string& path, const std::function<const KeyMatcher&(const FileForm&)>& keyFor,
                    std::int32_t minCount, const JobContext& context, std::size_t index,
                    bool keepMatching = false);

// Removes the lines for which CountPatternMatch(line, pattern, minCount) holds (or with keepMatching the
// others), patternFor as keyFor above. When PCRE2 gives up on a line the file is left as it was and the job
// stops (PatternStopped).
void DeletePatternLines(const std::string& path,
                        const std::function<const PatternMatcher&(const FileForm&)>& patternFor,
                        std::int32_t minCount, const JobContext& context, std::size_t index,
                        bool keepMatching = false);

// Removes the lines of length 0.
void DeleteEmptyLines(const std::string& path, const JobContext& context, std::size_t index);

// Removes the lines all of whose characters are in set, empty lines included. The set is ASCII (which is the
// same in every encoding read) or in the codec's encoding, which then is that of every file.
void DeleteCharSetLines(const std::string& path, std::string_view set, const JobContext& context,
                        std::size_t index, const TextCodec& codec);

} // namespace lindquay
