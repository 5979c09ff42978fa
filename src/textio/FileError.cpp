/*
 * Turns failed system calls into the Chinese sentences users read and throws them as exceptions.
 * An errno value is looked up in a fixed table first, and strerror answers for whatever the table
 * lacks. Error codes are reduced to errno values where their category allows it, so both kinds end
 * in the same table. One helper builds every sentence, whether for a thrown FileError or for a
 * caught std::system_error.
 */
#include "textio/FileError.h"
#include "platform/Paths.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace lindquay {

namespace {

// An empty path drops the quoted part: "系统操作" with reason "磁盘空间不足" gives "系统操作失败：磁盘空间不足".
std::string compose(const std::string& operation, const std::filesystem::path& path,
                    const std::string& reason)
{
    std::string text = operation;
    if (!path.empty())
        text += "“" + platform::textOf(path) + "”";
    text += "失败：" + reason;
    return text;
}

// The program's own words for the errors a user can do something about.
const char* chineseText(int err)
{
    switch (err) {
    case ENOENT:
        return "文件或文件夹不存在";
    case EACCES:
        return "没有访问权限";
    case EPERM:
        return "没有执行此操作的权限";
    case EROFS:
        return "文件系统是只读的";
    case ENOSPC:
        return "磁盘空间不足";
#ifdef EDQUOT // not on Windows, whose quota errors are ENOSPC's
    case EDQUOT:
        return "超出了磁盘配额";
#endif
    case EFBIG:
        return "文件太大";
    case ENAMETOOLONG:
        return "文件名太长";
    case EISDIR:
        return "这是一个文件夹";
    case ENOTDIR:
        return "路径中的某一级不是文件夹";
    case EEXIST:
        return "同名的文件或文件夹已经存在";
    case EBUSY:
        return "文件或设备正忙";
    case ETXTBSY:
        // On Windows: another program holds the file open without sharing it.
        return "文件正被其他程序使用";
    case EIO:
        return "输入/输出错误";
    // Null tells systemErrorText to fall back on strerror.
    default:
        return nullptr;
    }
}

} // namespace

// The base class is initialised before the members, so compose reads the three arguments before
// they are moved from.
FileError::FileError(std::string operation, std::filesystem::path path, std::string reason)
    : std::runtime_error(compose(operation, path, reason)), operation_(std::move(operation)),
      path_(std::move(path)), reason_(std::move(reason))
{
}

void FileError::fromErrno(std::string operation, const std::filesystem::path& path, int err)
{
    throw FileError(std::move(operation), path, systemErrorText(err));
}

void FileError::fromErrorCode(std::string operation, const std::filesystem::path& path,
                              const std::error_code& ec)
{
    throw FileError(std::move(operation), path, systemErrorText(ec));
}

std::string systemErrorText(int err)
{
    if (const char* text = chineseText(err))
        return text;
    return std::strerror(err);
}

std::string systemErrorText(const std::error_code& ec)
{
    // Only the category says what the number means; a generic code is already an errno value.
    if (ec.category() == std::generic_category())
        return systemErrorText(ec.value());
    if (ec.category() == std::system_category()) {
#ifdef _WIN32
        // MinGW's system category holds Windows' error codes (std::filesystem's): the errno value they stand
        // for, where there is one.
        const std::error_condition condition = ec.default_error_condition();
        return condition.category() == std::generic_category() ? systemErrorText(condition.value())
                                                               : ec.message();
#else
        return systemErrorText(ec.value());
#endif
    }
    return ec.message();
}

std::string systemErrorMessage(const std::system_error& error)
{
    // The cast gives null for a system_error that is not a filesystem_error. Only the first path
    // is named, even when the operation had two.
    const auto* fsError = dynamic_cast<const std::filesystem::filesystem_error*>(&error);
    if (fsError && !fsError->path1().empty())
        return compose("访问", fsError->path1(), systemErrorText(error.code()));
    return compose("系统操作", {}, systemErrorText(error.code()));
}

} // namespace lindquay
