#pragma once

#include "commands/LineReplace.h"

#include <cstdint>
#include <functional>
#include <string>

namespace lindquay {

class BranchUi;
struct JobContext;
enum class BranchEnd;
struct FileForm;

// The Replace text panel's entries.
struct ReplacePanel
{
    std::string key;         // 查找内容
    std::string replacement; // 替换为
    bool ignoreCase = false;
    bool regex = false;
    bool wholeWord = false;
    std::string maxPerLine; // 每行最多替换…处: blank for every match
};

// Checks the panel (the key, the pattern, the replacement against the pattern, the count), then replaces in
// every listed file.
BranchEnd runReplace(ReplacePanel panel, JobContext& context, BranchUi& ui);

// Replaces the rule's matches in the file at path, keeping its form and every line without a match byte for
// byte: each line keeps its own line end (the last line's absence of one included) unless the job chose one
// line end for every file. replacerFor gives the replacer for the file's encoding once its form is known. A
// file without a match is not rewritten (its modification time stays), nor is one that looks binary unless
// the job includes binary files (JobContext::leavesAlone). index is the file's position in the job's list.
// When PCRE2 gives up on a line the file is left as it was and the job stops (PatternStopped).
void ReplaceInFile(const std::string& path,
                   const std::function<const LineReplacer&(const FileForm&)>& replacerFor,
                   const JobContext& context, std::size_t index);

} // namespace lindquay
