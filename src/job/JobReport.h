#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lindquay {

// What a job did to one file. Which figures mean something depends on the command (the others stay 0):
// lines removed by Delete lines and Remove duplicates, lines found by Find lines, pieces made by Split, lines
// changed and replacements made by Replace text, characters written as U+FFFD by Convert.
struct FileFigures
{
    std::size_t index = 0; // in the job's list; Merge's output comes after the listed files
    std::string path;
    // "input" (a listed file), "output" (Merge's file); for an undo what it did to the file: "restored",
    // "removed" (a file the job had created), "left" (changed since, or its old content is missing: left
    // alone), "gone" (no longer there, nothing to do)
    std::string role = "input";
    std::uint64_t linesRead = 0;
    std::uint64_t linesWritten = 0;
    std::uint64_t linesRemoved = 0;
    std::uint64_t linesFound = 0;
    std::uint64_t pieces = 0;
    std::uint64_t linesChanged = 0;
    std::uint64_t replacements = 0;
    std::uint64_t charsReplaced = 0;
    // Replace text and Convert: the file was left as it was, as nothing in it changed.
    bool unchanged = false;
    std::string encoding;   // the encoding the file was read and written in ("UTF-8", "GB18030", ...)
    std::string lineEnding; // "CR LF" or "LF"
    // What the user should know about this file: its old content was not kept for undo, an undo left it
    // alone as it had changed, ...
    std::vector<std::string> notes;
    // The files made from this one that are not listed files themselves (Split's pieces, in the order made;
    // the file a rewriting command's result went to instead of this one).
    std::vector<std::string> outputs;
};

// The version of the report's JSON form; raised when a field changes its meaning or goes.
inline constexpr int kReportVersion = 1;

// The report of one job: its command, the figures of every file finished, how it ended and what it cost.
struct JobReport
{
    std::string command;    // "split", "merge", "delete", "find", "dedup", "sort", "headtail", "replace",
                            // "convert", "undo"
    std::string outcome;    // "completed", "cancelled", "failed", "refused", "silent", "internal-error"
    std::string error;      // for "failed" and "internal-error"; the refusal's text for "refused"
    std::size_t listed = 0; // files in the job's list
    std::vector<FileFigures> files; // in list order; only files the job finished
    double seconds = 0;
    // Keeping old content for undo.
    std::size_t keptLinks = 0;       // by a second hard link, at no cost
    std::size_t keptCopies = 0;      // by a copy in the data folder
    std::uint64_t keptCopyBytes = 0; // what those copies cost
    std::size_t notKept = 0;         // replaced without their old content kept: undo cannot restore them
    bool undoable = false;           // the job left a record that undo can use
    bool undoLost = false;           // the data folder could not keep what undo needs: no part can be undone
    std::vector<std::string> notes;  // about the job as a whole

    // Listed files the job finished (Merge's output not counted).
    std::size_t filesDone() const;
    std::uint64_t total(std::uint64_t FileFigures::*figure) const;

    // The one line that says what the job did, in the window's status bar and on the CLI's stderr.
    std::string summary() const;
    // One line per file: its figures, its form and its notes.
    std::vector<std::string> details() const;
    // The whole report as a JSON object.
    std::string toJson() const;
    static JobReport fromJson(const std::string& text);
};

// The command's name as the window's command column shows it ("文本文件拆分", ...); "撤销" for an undo.
std::string commandCaption(const std::string& command);

// A size as the reports give it: "512 字节", "3.5 KiB", "12.0 MiB", "1.2 GiB".
std::string bytesText(std::uint64_t bytes);

inline constexpr const char* kNothingFound = "未找到匹配的行";
// A file's note when the job would have written back exactly what it held, so it was left as it was.
inline constexpr const char* kUnchangedNote = "无变化";
// A file's note when it looked binary and the job left it alone.
inline constexpr const char* kNotTextNote = "看起来不是文本文件，未作改动";
// A file's note when its result goes to a file of its own and the job had nothing to change in it.
inline constexpr const char* kOutputCopyNote = "输出文件是它原样的副本";

} // namespace lindquay
