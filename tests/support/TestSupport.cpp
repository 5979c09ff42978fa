/*
 * Gives tests their files, a recorder for user interface calls and ready-made job inputs. A test
 * writes its files into a TempDir, builds a context whose data folder lies inside that directory,
 * and afterwards lists what the job left. The folder name "data" ties these helpers together: the
 * context uses it, the listing of user files drops it and the search for leftovers looks inside
 * it. The recorder turns each call into a line of text, from which the messages can be picked out
 * again.
 */
#include "TestSupport.h"

#include "CheckCases.h"

#include "commands/Undo.h"
#include "platform/Paths.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lindquay::test {

namespace fs = std::filesystem;

TempDir::~TempDir()
{
    // Errors go into ec because a destructor must not throw; remove_all runs even when the walk
    // stopped early.
    std::error_code ec;
    // Undo read-only modes that a test may have set, so that everything can be removed.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // A folder gets its rights before the iterator steps into it, so one without read
        // permission can still be entered. Links are left out because changing permissions follows
        // them to a target that may lie outside.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const
{
    // A name such as "a/b.txt" makes the folder a first.
    const fs::path p = path_ / platform::pathOf(name);
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + platform::textOf(p));
    return platform::textOf(p);
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + platform::textOf(path));
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> listFolder(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(platform::textOf(entry.path().filename()));
    // A directory iterator gives names in no fixed order, so they are sorted to compare equal
    // between runs.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> userFiles(const TempDir& dir)
{
    std::vector<std::string> names = listFolder(dir.path());
    names.erase(std::remove(names.begin(), names.end(), "data"), names.end());
    return names;
}

std::vector<std::string> workLeftovers(const TempDir& dir)
{
    std::vector<std::string> left;
    for (const char* folder : {"jobs", "tmp", "kept"}) {
        const fs::path path = dir.path() / "data" / folder;
        std::error_code ec;
        // A missing folder counts as empty; listing it would throw.
        if (!fs::is_directory(path, ec))
            continue;
        for (const auto& name : listFolder(path))
            left.push_back(std::string(folder) + "/" + name);
    }
    return left;
}

void RecordingUi::showMessage(const std::string& text, Icon icon)
{
    calls.push_back((icon == Icon::Question ? "question:" : "message:") + text);
}

void RecordingUi::setFocus(Entry entry)
{
    calls.push_back(std::string("focus:") + entryName(entry));
}

void RecordingUi::setText(Entry entry, const std::string& text)
{
    calls.push_back(std::string("set:") + entryName(entry) + "=" + text);
}

void RecordingUi::appendText(Entry entry, const std::string& text)
{
    calls.push_back(std::string("append:") + entryName(entry) + "=" + text);
}

void RecordingUi::openPicker(Picker picker)
{
    // Every picker other than SplitOutDir is recorded as the merge one.
    calls.push_back(picker == Picker::SplitOutDir ? "picker:split" : "picker:merge");
}

void RecordingUi::setBusy(bool busy)
{
    calls.push_back(busy ? "busy:1" : "busy:0");
}

std::vector<std::string> RecordingUi::messages() const
{
    std::vector<std::string> out;
    for (const auto& call : calls) {
        // The cut is at the first colon, so "message:a:b" gives "a:b" with the text's own colon
        // kept.
        if (call.rfind("message:", 0) == 0 || call.rfind("question:", 0) == 0)
            out.push_back(call.substr(call.find(':') + 1));
    }
    return out;
}

JobResult undo(const std::filesystem::path& dataDir)
{
    JobContext context;
    context.dataDir = dataDir;
    return undoLastJob(context);
}

DeletePanel deleteKey(const std::string& key)
{
    DeletePanel p;
    p.mode = DeletePanel::Mode::Key;
    p.key = key;
    return p;
}

JobContext makeContext(const TempDir& dir, std::vector<std::string> files)
{
    JobContext context;
    context.files = std::move(files);
    // The path is only set here; the folder is not created.
    context.dataDir = dir.path() / "data";
    context.encoding = "UTF-8";
    context.lineEnding = LineEnding::CrLf;
    return context;
}

void loadIntoTable(linedb::LineDatabase& db, const std::vector<std::string>& lines,
                   const linedb::PrefixBytes& prefixBytes, linedb::RowLayout layout)
{
    std::size_t next = 0;
    db.loadLines(
        [&](std::string_view& line) {
            // Returning false ends the load, which for an empty list happens at the first call.
            // Each view points into lines, which outlives the load, so no copy is needed here.
            if (next == lines.size())
                return false;
            line = lines[next++];
            return true;
        },
        prefixBytes, layout);
}

} // namespace lindquay::test
