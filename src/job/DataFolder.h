#pragma once

#include <filesystem>

namespace lindquay {

// The per-user data folder: $LINDQUAY_DATA_DIR, else the user's data folder for the program
// (platform::userDataFolder: $XDG_DATA_HOME/Quorvane, else ~/.local/share/Quorvane; the name is
// kOrganisationName).
std::filesystem::path defaultDataDir();

// The data folder is believed only when it is the running user's alone: whoever else may write to it could
// plant a record, a journal line or a symlink there and have the program write wherever they like. So the
// data folder and every folder in it (undo/, its job folders, jobs/, tmp/, kept/) must be folders (never
// symlinks, except the data folder itself), owned by the running user and writable by nobody else; the
// folders the program makes are made so (mode 0700).

// Makes the data folder when missing, then checks it and the folders in it; throws FileError naming the
// folder that fails the check and how to put it right (chmod 700 ...), before anything in it is touched.
void prepareDataFolder(const std::filesystem::path& dataDir);
// The same check without making anything; a missing data folder passes.
void checkDataFolder(const std::filesystem::path& dataDir);
// A folder inside the data folder: made (0700) when missing, then checked alone; throws FileError.
void prepareDataSubfolder(const std::filesystem::path& folder);

} // namespace lindquay
