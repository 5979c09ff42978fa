#pragma once

#include "cli/CliCommand.h"

#include <filesystem>
#include <istream>
#include <string>
#include <vector>

namespace lindquay::cli {

// Where the window would put the caret, the command line names the option that fills the entry:
// "（对应选项 --lines）"; "" when none of the command's options fills it.
std::string optionNote(const CliCommand& command, Entry entry);

// The line that refuses a value given to an option that fills a number box, as the command's own check
// refuses it in the window, option named; "" when every such value (each one of a repeated option) passes.
// A blank value is left to the command, whose check may ask for it or fill it in.
std::string refuseNumberValues(const CliCommand& command, const Options& options);

// The message that refuses the file list before any file is touched: the first listed path that does not
// exist, cannot be examined or is no regular file (a folder, a FIFO, a device); "" when every one is a
// regular file.
std::string refuseListedFiles(const std::vector<std::string>& files);

// Appends the names of a NUL-separated list, as find -print0 writes it (the last name may lack its NUL).
// Returns why the list is refused ("" when taken): an empty name, as GNU tools refuse it.
std::string appendFiles0(std::istream& list, std::vector<std::string>& files);

// Whether a and b name one file: the same inode where both exist, else the same path once links are followed.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Where the results of a rewriting command go instead of over the listed files: with output (-o FILE) the
// one listed file's result goes there; with outputDir (--output-dir DIR, an existing folder) each listed
// file's goes under its own name into DIR. stdinAt is the index of standard input among files (a scratch file
// with no name of its own), files.size() when it is not listed. Fills outputs (one per listed file) and
// returns "", or returns the message that refuses them before any file is touched: two listed files of one
// name, standard input without a name for DIR, an output that is one of the listed files, exists and is no
// regular file, or lies in no existing folder.
std::string planOutputs(const std::string& output, const std::string& outputDir,
                        const std::vector<std::string>& files, std::size_t stdinAt,
                        std::vector<std::string>& outputs);

} // namespace lindquay::cli
