// posix_known_folders.cpp -- the XDG base directory rules: $XDG_DATA_HOME when it holds an
// absolute path (relative values are to be ignored), else ~/.local/share.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "velto-platform/os/known_folders.hpp"

namespace velto_os {
namespace {

std::expected<std::filesystem::path, OsError> home_folder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return std::filesystem::path(home);
    if (const passwd* entry = getpwuid(getuid());
        entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/')
        return std::filesystem::path(entry->pw_dir);
    return std::unexpected(OsError("no home folder: HOME is not set and the user has none"));
}

class PosixKnownFolders final : public KnownFolders {
  public:
    [[nodiscard]] std::expected<std::filesystem::path, OsError> local_app_data() const override {
        if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/')
            return std::filesystem::path(data);
        auto home = home_folder();
        if (!home) return std::unexpected(std::move(home.error()));
        return *home / ".local" / "share";
    }
};

}  // namespace

KnownFolders& known_folders() {
    static PosixKnownFolders instance;
    return instance;
}

}  // namespace velto_os
