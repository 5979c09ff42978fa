#include "job/DataFolder.h"
#include "platform/Paths.h"

#include "platform/Files.h"
#include "platform/System.h"
#include "textio/FileError.h"

#include "lindquay_version.h"

#include <system_error>

namespace lindquay {

namespace fs = std::filesystem;

namespace {

const std::string kOperation = "使用数据文件夹";

// Throws when folder cannot be trusted; true when it is there and may be.
bool check(const fs::path& folder, platform::LastLink last)
{
    std::error_code ec;
    const platform::FolderTrust trust = platform::folderTrust(folder, last, ec);
    if (ec)
        FileError::fromErrorCode(kOperation, folder, ec);
    const std::string why = "为安全起见不使用它：其他用户可借此让本程序改动别的文件。";
    switch (trust) {
    case platform::FolderTrust::Private:
        return true;
    case platform::FolderTrust::Missing:
        return false;
    case platform::FolderTrust::NotAFolder:
        throw FileError(kOperation, folder,
                        "它不是文件夹（或是一个符号链接），" + why + "请删除它（" +
                            platform::trustFix(trust, folder) + "），程序会重新建立");
    case platform::FolderTrust::NotOwned:
        throw FileError(kOperation, folder,
                        "它不属于当前用户，" + why +
                            "请改用自己的数据文件夹（--data-dir 或环境变量 "
                            "LINDQUAY_DATA_DIR），或把它交给当前用户（" +
                            platform::trustFix(trust, folder) + "）");
    case platform::FolderTrust::OpenToOthers:
        throw FileError(kOperation, folder,
                        "同组或其他用户可以写入它，" + why + "请收回他们的写权限：" +
                            platform::trustFix(trust, folder));
    }
    return false;
}

// The data folder's own files, which the program opens by name: a symlink at one is somebody's trap.
void checkOwnFiles(const fs::path& dataDir)
{
    for (const char* name : {"sort.dll", "sort.dll.lock", "sort.dll-journal", "undo/record.json",
                             "undo/record.json.part", "undo/.lock"}) {
        const fs::path file = dataDir / name;
        std::error_code ec;
        if (platform::linkStatus(file, ec).kind == platform::FileKind::Link && !ec)
            throw FileError(
                kOperation, file,
                "这是一个符号链接，为安全起见不使用它：其他用户可借此让本程序改动别的文件。请删除它（" +
                    platform::trustFix(platform::FolderTrust::NotAFolder, file) + "）");
    }
}

void checkInside(const fs::path& dataDir)
{
    checkOwnFiles(dataDir);
    for (const char* name : {"undo", "jobs", "tmp", "kept"}) {
        const fs::path folder = dataDir / name;
        if (!check(folder, platform::LastLink::Refuse) || std::string_view(name) != "undo")
            continue;
        std::error_code ec;
        for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
             it.increment(ec)) {
            if (it->is_symlink(ec) || it->is_directory(ec))
                check(it->path(), platform::LastLink::Refuse);
        }
        if (ec)
            FileError::fromErrorCode(kOperation, folder, ec);
    }
}

} // namespace

fs::path defaultDataDir()
{
    if (const auto dir = platform::pathFromEnvironment("LINDQUAY_DATA_DIR"))
        return *dir;
    return platform::userDataFolder(kOrganisationName, "Lindquay");
}

void prepareDataFolder(const fs::path& dataDir)
{
    if (dataDir.empty())
        return;
    if (const std::error_code ec = platform::createPrivateFolders(dataDir))
        FileError::fromErrorCode("创建文件夹", dataDir, ec);
    checkDataFolder(dataDir);
}

void checkDataFolder(const fs::path& dataDir)
{
    if (dataDir.empty())
        return;
    // The data folder itself may be a link the user made (to another disk, say): what it leads to is judged.
    // A file in its place holds nothing anyone could plant; the parts that need the folder say they cannot
    // make it.
    std::error_code ec;
    if (platform::folderTrust(dataDir, platform::LastLink::Follow, ec) == platform::FolderTrust::NotAFolder)
        return;
    if (check(dataDir, platform::LastLink::Follow))
        checkInside(dataDir);
}

void prepareDataSubfolder(const fs::path& folder)
{
    if (const std::error_code ec = platform::createPrivateFolders(folder))
        FileError::fromErrorCode("创建文件夹", folder, ec);
    check(folder, platform::LastLink::Refuse);
}

} // namespace lindquay
