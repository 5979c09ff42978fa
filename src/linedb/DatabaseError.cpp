/*
 * Composes the message of a failed database operation from its parts and gives SQLite result codes
 * a reason in Chinese.
 */
#include "linedb/DatabaseError.h"
#include "platform/Paths.h"

#include <sqlite3.h>

#include <utility>

namespace lindquay::linedb {

// The base class is initialised first, so the message is built before the arguments are moved into
// the members.
DatabaseError::DatabaseError(std::string operation, std::filesystem::path path, std::string reason)
    : std::runtime_error(operation + "“" + platform::textOf(path) + "”失败：" + reason),
      operation_(std::move(operation)), path_(std::move(path)), reason_(std::move(reason))
{
}

std::string engineFailureText(int rc)
{
    // Extended codes keep the primary code in their low byte: 266 (SQLITE_IOERR_READ) gives 10,
    // SQLITE_IOERR.
    switch (rc & 0xFF) {
    case SQLITE_FULL:
        return "磁盘空间不足";
    case SQLITE_NOMEM:
        return "内存不足";
    case SQLITE_IOERR:
        return "读写数据库文件时出错";
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return "数据库文件已损坏";
    case SQLITE_CANTOPEN:
        return "无法打开数据库文件";
    case SQLITE_READONLY:
        return "数据库文件是只读的";
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return "没有访问权限";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return "数据库正被占用";
    case SQLITE_TOOBIG:
        return "数据太大";
    case SQLITE_PROTOCOL:
        return "数据库文件的锁出错";
    default:
        return "数据库引擎出错（错误码 " + std::to_string(rc) + "）";
    }
}

} // namespace lindquay::linedb
