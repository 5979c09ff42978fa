#include "job/DataFolder.h"

#include "textio/FileError.h"

#include "lindquay_version.h"

#include <cstdlib>
#include <system_error>

namespace lindquay {

namespace fs = std::filesystem;

fs::path defaultDataDir()
{
    if (const char* dir = std::getenv("LINDQUAY_DATA_DIR"); dir && *dir)
        return dir;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return fs::path(xdg) / kOrganisationName;
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".local/share" / kOrganisationName;
}

void ensureFolder(const fs::path& dataDir)
{
    std::error_code ec;
    fs::create_directories(dataDir, ec);
    if (ec)
        FileError::fromErrorCode("创建文件夹", dataDir, ec);
}

} // namespace lindquay
