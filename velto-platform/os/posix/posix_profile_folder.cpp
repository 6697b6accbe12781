// posix_profile_folder.cpp -- $HOME when absolute, else the user's password entry.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "velto-platform/os/profile_folder.hpp"

namespace velto_os {

std::expected<std::filesystem::path, OsError> profile_folder() {
    // An empty or relative HOME is passed over, since it would depend on the working directory.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return std::filesystem::path(home);
    // The entry lies in storage that later calls may overwrite, so its folder is copied into a
    // path at once.
    if (const passwd* entry = getpwuid(getuid());
        entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/')
        return std::filesystem::path(entry->pw_dir);
    return std::unexpected(OsError("no home folder: HOME is not set and the user has none"));
}

}  // namespace velto_os
