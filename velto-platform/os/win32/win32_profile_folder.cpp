// win32_profile_folder.cpp -- SHGetKnownFolderPath for Profile, RoamingAppData, LocalAppData.
#include "velto-platform/os/profile_folder.hpp"
#include "velto-platform/os/win32/win32_known_folder.hpp"

namespace velto_os {

// Returns the user's profile folder, but only when the roaming and local application data folders
// resolve as well; their paths are dropped, and the first failure in that order becomes the error.
std::expected<std::filesystem::path, OsError> profile_folder() {
    auto home = known_folder(FOLDER_PROFILE, "Profile");
    if (!home) return home;
    if (auto roaming = known_folder(FOLDER_ROAMING_APP_DATA, "RoamingAppData"); !roaming)
        return std::unexpected(roaming.error());
    if (auto local = known_folder(FOLDER_LOCAL_APP_DATA, "LocalAppData"); !local)
        return std::unexpected(local.error());
    return home;
}

}  // namespace velto_os
