#include "job/DataFolder.h"

#include "platform/System.h"
#include "textio/FileError.h"

#include "lindquay_version.h"

#include <system_error>

namespace lindquay {

namespace fs = std::filesystem;

fs::path defaultDataDir()
{
    if (const auto dir = platform::pathFromEnvironment("LINDQUAY_DATA_DIR"))
        return *dir;
    return platform::userDataFolder(kOrganisationName, "Lindquay");
}

void ensureFolder(const fs::path& dataDir)
{
    std::error_code ec;
    fs::create_directories(dataDir, ec);
    if (ec)
        FileError::fromErrorCode("创建文件夹", dataDir, ec);
}

} // namespace lindquay
