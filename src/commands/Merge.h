#pragma once

#include <filesystem>
#include <string>

namespace lindquay {

class BranchUi;
struct JobContext;
enum class BranchEnd;

// The Merge panel's entries.
struct MergePanel
{
    std::filesystem::path outputFile; // in the file system's encoding
    std::string blankLines = "0";     // empty lines after each file
    bool nameLines = false;           // a heading line (mergeHeading) before each file's lines
};

// The heading line that names a file before its lines, as head(1) heads each file: "==> NAME <==".
std::string mergeHeading(const std::string& name);

// Checks the panel, then joins the listed files, in order, into the output file.
BranchEnd runMerge(MergePanel panel, JobContext& context, BranchUi& ui);

} // namespace lindquay
