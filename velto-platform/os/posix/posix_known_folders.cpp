// posix_known_folders.cpp -- the XDG base directory rules: $XDG_DATA_HOME when it holds an
// absolute path (relative values are to be ignored), else ~/.local/share.
#include <cstdlib>

#include "velto-platform/os/known_folders.hpp"
#include "velto-platform/os/profile_folder.hpp"

namespace velto_os {
namespace {

class PosixKnownFolders final : public KnownFolders {
  public:
    [[nodiscard]] std::expected<std::filesystem::path, OsError> local_app_data() const override {
        if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/')
            return std::filesystem::path(data);
        auto home = profile_folder();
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
