#include "textio/SafeRewrite.h"

#include "textio/FileError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace lindquay {

namespace fs = std::filesystem;

namespace {

fs::path resolveLinks(const fs::path& path)
{
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec)))
        return path;
    const fs::path resolved = fs::weakly_canonical(path, ec);
    return ec ? path : resolved;
}

void syncFolder(const fs::path& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Copies src over dst in place; used only when dst's folder takes no temporary file.
void copyOver(const fs::path& src, const fs::path& dst)
{
    const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        FileError::fromErrno("读取临时文件", src, errno);
    const int out = ::open(dst.c_str(), O_WRONLY | O_TRUNC | O_CREAT | O_CLOEXEC, 0666);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        FileError::fromErrno("写入文件", dst, err);
    }
    LineWriter writer(out, dst, LineEnding::CrLf);
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(in);
            FileError::fromErrno("读取临时文件", src, err);
        }
        if (n == 0)
            break;
        writer.writeRaw(std::string_view(buf, static_cast<std::size_t>(n)));
    }
    ::close(in);
    writer.sync();
    writer.close();
}

} // namespace

fs::path defaultDataDir()
{
    if (const char* dir = std::getenv("LINDQUAY_DATA_DIR"); dir && *dir)
        return dir;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return fs::path(xdg) / "Quorvane";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".local/share/Quorvane";
}

void ensureFolder(const fs::path& dataDir)
{
    std::error_code ec;
    fs::create_directories(dataDir, ec);
    if (ec)
        throw FileError("创建文件夹", dataDir, ec.message());
}

fs::path scratchPath(const fs::path& dataDir)
{
    ensureFolder(dataDir);
    return dataDir / "~tmp.tmp";
}

SafeRewrite::SafeRewrite(const fs::path& target, const fs::path& dataDir, LineEnding ending)
    : target_(resolveLinks(target))
{
    struct stat st
    {
    };
    if (::stat(target_.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            throw FileError("改写文件", target, "不是普通文件");
        if (::access(target_.c_str(), W_OK) != 0)
            FileError::fromErrno("改写文件", target, errno);
        targetExists_ = true;
        mode_ = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        FileError::fromErrno("改写文件", target, errno);
    }

    const fs::path folder = target_.parent_path();
    std::string tempName = ".";
    tempName += target_.filename().string();
    tempName += ".lindquay-XXXXXX";
    std::string pattern = (folder / tempName).string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM || errno == ENAMETOOLONG)) {
        viaScratch_ = true;
        temp_ = scratchPath(dataDir);
        fd = LineWriter::createFile(temp_);
    } else if (fd < 0) {
        FileError::fromErrno("创建文件", target_, errno);
    } else {
        temp_ = pattern;
        if (targetExists_)
            ::fchmod(fd, mode_);
        else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            ::fchmod(fd, 0666 & ~mask);
        }
    }
    writer_ = std::make_unique<LineWriter>(fd, viaScratch_ ? temp_ : target_, ending);
}

SafeRewrite::~SafeRewrite()
{
    if (writer_) {
        writer_.reset();
        ::unlink(temp_.c_str());
    }
}

void SafeRewrite::commit()
{
    // Replacing a file must survive a crash right after the rename; a file that did not exist has nothing to
    // lose.
    if (targetExists_)
        writer_->sync();
    writer_->close();
    writer_.reset();
    if (viaScratch_) {
        try {
            copyOver(temp_, target_);
        } catch (...) {
            ::unlink(temp_.c_str());
            throw;
        }
        ::unlink(temp_.c_str());
        return;
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp_.c_str());
        FileError::fromErrno("替换文件", target_, err);
    }
    if (targetExists_)
        syncFolder(target_.parent_path());
}

} // namespace lindquay
