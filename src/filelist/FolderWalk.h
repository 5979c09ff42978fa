#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lindquay {

// The extension of a bare file name: from its last "." to the end, or the whole name when it has no ".".
std::string fileExtension(std::string_view name);

// How "*" and "*.*" read. The add-folder dialog's patterns hold no wildcard but their leading "*" (Literal:
// "*.*" takes the names that end in ".*"). On the command line they mean what a shell user expects (Shell):
// "*" takes every file, "*.*" every file with an extension (a "." after the name's first character and
// before its last).
enum class StarRule { Literal, Shell };

// Which file names a walk takes: a pattern "*.txt" takes the names that end in ".txt" after at least one
// character, "*.tar.gz" those that end in ".tar.gz"; letters are compared without regard to case, nothing
// else is a wildcard ("*.*" takes names ending in ".*", unless StarRule::Shell).
class NamePatterns
{
public:
    explicit NamePatterns(const std::vector<std::string>& patterns, StarRule rule = StarRule::Literal);
    bool matches(std::string_view name) const;

private:
    std::vector<std::u32string> endings_; // case-folded, each beginning with "."
    bool anyName_ = false;
    bool anyExtension_ = false;
};

// Whether two file names are in natural order, as a file manager shows them: runs of digits compare as
// numbers ("文件2" before "文件10"), letters without regard to case first; names that still compare equal
// go by their bytes, so that the order is total.
class NaturalOrder
{
public:
    NaturalOrder();
    ~NaturalOrder();
    NaturalOrder(const NaturalOrder&) = delete;
    NaturalOrder& operator=(const NaturalOrder&) = delete;
    bool operator()(const std::string& a, const std::string& b) const;

private:
    struct Collator;
    std::unique_ptr<Collator> collator_;
};

// Adds the files of folders to a list, each file once: a file that the walk reaches a second time (by a link
// beside it, a hard link, another spelling of a folder walked before) is not listed again; what the list held
// before the walk stays as it is. Within a folder
// the files come in NaturalOrder of their names; the recursive walk lists a folder's own files before its
// subfolders', each subfolder's in NaturalOrder too, depth first. Links to folders are not followed. Every
// step is guarded: a folder that cannot be listed, or an entry that cannot be examined, contributes nothing
// and the walk goes on. Files are listed as folder + "/" + name, whether or not folder ends in "/".
class FolderWalk
{
public:
    // list is where the files go, after those it holds.
    FolderWalk(const std::vector<std::string>& patterns, std::vector<std::string>& list,
               StarRule rule = StarRule::Literal);

    // The folder's own matching files.
    void flat(std::string folder);
    // The folder's matching files and those of all its subfolders.
    void recursive(std::string folder);

private:
    void listFiles(const std::string& folder, std::vector<std::string>& names);
    bool firstTime(const std::string& path);

    NamePatterns patterns_;
    NaturalOrder order_;
    std::vector<std::string>& list_;
    std::set<std::pair<std::uint64_t, std::uint64_t>> seen_; // device and file of each file listed
};

} // namespace lindquay
