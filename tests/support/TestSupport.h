#pragma once

#include "commands/JobRunner.h"
#include "linedb/LineDatabase.h"
#include "platform/Paths.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lindquay::test {

// A fresh folder under the system's temporary folder, removed with everything in it at destruction.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const
    {
        return platform::textOf(path_ / platform::pathOf(name));
    }
    // Writes bytes to name (creating folders on the way) and returns the full path.
    std::string write(const std::string& name, const std::string& bytes) const;

private:
    std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);
// The names in a folder, sorted, without "." and "..".
std::vector<std::string> listFolder(const std::filesystem::path& folder);
// The names in dir, sorted, without the data folder that makeContext puts there.
std::vector<std::string> userFiles(const TempDir& dir);
// Every file that jobs left in the data folder's jobs/, tmp/ and kept/ folders, as "tmp/NAME" and so on.
std::vector<std::string> workLeftovers(const TempDir& dir);

// A BranchUi that records every call as a line of text, in order: "message:TEXT", "question:TEXT",
// "focus:ENTRY", "set:ENTRY=TEXT", "append:ENTRY=TEXT", "picker:split" / "picker:merge", "busy:1" / "busy:0",
// where ENTRY is the entry's name in the Entry enum ("LinesPerPiece", ...).
class RecordingUi : public BranchUi
{
public:
    void showMessage(const std::string& text, Icon icon) override;
    void setFocus(Entry entry) override;
    void setText(Entry entry, const std::string& text) override;
    void appendText(Entry entry, const std::string& text) override;
    void openPicker(Picker picker) override;
    void setBusy(bool busy) override;

    std::vector<std::string> calls;
    // Only the messages, in order.
    std::vector<std::string> messages() const;
};

#ifndef _WIN32
// Runs body in a child process and returns its exit status, or minus the signal's number when a signal ended
// it.
int runInChild(const std::function<int()>& body);

// For a child process: files cannot grow past bytes, and a write beyond fails with EFBIG, even for root.
void limitFileSize(rlim_t bytes);
#endif

// A small tmpfs mounted on a fresh folder, for full-disk cases; needs root (mounted() is false elsewhere).
class SmallDisk
{
public:
    explicit SmallDisk(const std::string& size = "2m");
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return path_; }
    // Takes all but about leave bytes of the free space with a file of its own.
    void fill(std::uintmax_t leave = 0);

private:
    TempDir dir_;
    std::filesystem::path path_;
    bool mounted_ = false;
};

// Makes a folder take no new file (chattr +i), while the files in it stay writable, even for root; undone at
// destruction. active() is false where the file system does not allow it.
class NoNewFiles
{
public:
    explicit NoNewFiles(std::filesystem::path folder);
    ~NoNewFiles();
    NoNewFiles(const NoNewFiles&) = delete;
    NoNewFiles& operator=(const NoNewFiles&) = delete;
    bool active() const { return active_; }

private:
    std::filesystem::path folder_;
    bool active_ = false;
};

// A job context over files, with its data folder inside dir, told to read UTF-8 and write CR LF (the
// defaults, each file's own encoding and line end, are what tests of forms set back).
JobContext makeContext(const TempDir& dir, std::vector<std::string> files);

// Undoes the last job recorded in dataDir, as the window and the CLI do.
JobResult undo(const std::filesystem::path& dataDir);
// Delete lines' panel that deletes the lines holding key.
DeletePanel deleteKey(const std::string& key);

// Loads lines into db's table as a job does, in one transaction (db is open and its table empty).
void loadIntoTable(linedb::LineDatabase& db, const std::vector<std::string>& lines,
                   const linedb::PrefixBytes& prefixBytes,
                   linedb::RowLayout layout = linedb::RowLayout::FileOrder);

} // namespace lindquay::test
