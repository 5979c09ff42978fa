#include "TestSupport.h"

#include "CheckCases.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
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

SmallDisk::SmallDisk(const std::string& size) : path_(dir_.path() / "disk")
{
    fs::create_directory(path_);
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

SmallDisk::~SmallDisk()
{
    if (mounted_)
        ::umount2(path_.c_str(), MNT_DETACH);
}

void SmallDisk::fill(std::uintmax_t leave)
{
    struct statvfs vfs
    {
    };
    if (::statvfs(path_.c_str(), &vfs) != 0)
        throw std::runtime_error("statvfs failed");
    const std::uintmax_t avail = static_cast<std::uintmax_t>(vfs.f_bavail) * vfs.f_frsize;
    const std::uintmax_t size = avail > leave ? avail - leave : 0;
    const int fd = ::open((path_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string block(1 << 16, 'f');
    for (std::uintmax_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, block.data(), std::min<std::uintmax_t>(block.size(), size - done));
        if (n <= 0)
            break;
        done += static_cast<std::uintmax_t>(n);
    }
    ::close(fd);
}

namespace {

bool setImmutable(const fs::path& folder, bool on)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

} // namespace

NoNewFiles::NoNewFiles(fs::path folder) : folder_(std::move(folder)), active_(setImmutable(folder_, true)) {}

NoNewFiles::~NoNewFiles()
{
    if (active_)
        setImmutable(folder_, false);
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

void loadIntoTable(linedb::LineDatabase& db, const std::vector<std::string>& lines,
                   const linedb::PrefixBytes& prefixBytes, linedb::RowLayout layout)
{
    std::size_t next = 0;
    db.loadLines(
        [&](std::string_view& line) {
            if (next == lines.size())
                return false;
            line = lines[next++];
            return true;
        },
        prefixBytes, layout);
}

} // namespace lindquay::test
