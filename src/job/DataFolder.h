#pragma once

#include <filesystem>

namespace lindquay {

// The per-user data folder: $LINDQUAY_DATA_DIR, else the user's data folder for the program
// (platform::userDataFolder: $XDG_DATA_HOME/Quorvane, else ~/.local/share/Quorvane; the name is
// kOrganisationName).
std::filesystem::path defaultDataDir();

// Creates dataDir (and its parents) when missing; throws FileError when that fails.
void ensureFolder(const std::filesystem::path& dataDir);

} // namespace lindquay
