#include "linedb/DatabaseError.h"
#include "platform/Paths.h"

#include <utility>

namespace lindquay::linedb {

DatabaseError::DatabaseError(std::string operation, std::filesystem::path path, std::string reason)
    : std::runtime_error(operation + "“" + platform::textOf(path) + "”失败：" + reason),
      operation_(std::move(operation)), path_(std::move(path)), reason_(std::move(reason))
{
}

} // namespace lindquay::linedb
