#include "TestSupport.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace lindquay::test {

namespace fs = std::filesystem;

TempDir::TempDir()
{
    std::string pattern = (fs::temp_directory_path() / "lindquay-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // Undo read-only modes that a test may have set, so that everything can be removed.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const
{
    const fs::path p = path_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + p.string());
    return p.string();
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> listFolder(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void RecordingUi::showMessage(const std::string& text, Icon icon)
{
    calls.push_back((icon == Icon::Question ? "question:" : "message:") + text);
}

namespace {

std::string nameOf(Entry entry)
{
    switch (entry) {
    case Entry::LinesPerPiece:
        return "LinesPerPiece";
    case Entry::TitleLines:
        return "TitleLines";
    case Entry::OutputDir:
        return "OutputDir";
    case Entry::NameLength:
        return "NameLength";
    case Entry::BlankLines:
        return "BlankLines";
    case Entry::FirstLine:
        return "FirstLine";
    case Entry::LastLine:
        return "LastLine";
    case Entry::DeleteKey:
        return "DeleteKey";
    case Entry::DeleteKeyCount:
        return "DeleteKeyCount";
    case Entry::SearchKey:
        return "SearchKey";
    case Entry::SearchCount:
        return "SearchCount";
    case Entry::SearchResult:
        return "SearchResult";
    case Entry::HeadText:
        return "HeadText";
    case Entry::TitleRow:
        return "TitleRow";
    case Entry::TailText:
        return "TailText";
    }
    return "?";
}

} // namespace

void RecordingUi::setFocus(Entry entry)
{
    calls.push_back("focus:" + nameOf(entry));
}

void RecordingUi::setText(Entry entry, const std::string& text)
{
    calls.push_back("set:" + nameOf(entry) + "=" + text);
}

void RecordingUi::appendText(Entry entry, const std::string& text)
{
    calls.push_back("append:" + nameOf(entry) + "=" + text);
}

void RecordingUi::openPicker(Picker picker)
{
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
        if (call.rfind("message:", 0) == 0 || call.rfind("question:", 0) == 0)
            out.push_back(call.substr(call.find(':') + 1));
    }
    return out;
}

int runInChild(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        int status = 1;
        try {
            status = body();
        } catch (...) {
        }
        ::_exit(status);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

void limitFileSize(rlim_t bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

JobContext makeContext(const TempDir& dir, std::vector<std::string> files)
{
    JobContext context;
    context.files = std::move(files);
    context.dataDir = dir.path() / "data";
    context.encoding = "UTF-8";
    context.lineEnding = LineEnding::CrLf;
    return context;
}

} // namespace lindquay::test
