// known_folders.hpp -- the known-folder facility: where the user's local application data lives.
// Any thread.
#pragma once

#include <expected>
#include <filesystem>

#include "velto-platform/os/os_error.hpp"

namespace velto_os {

class KnownFolders {
  public:
    virtual ~KnownFolders() = default;

    // The user's local application-data folder: the known folder LocalAppData on Windows,
    // $XDG_DATA_HOME (or ~/.local/share) on Linux. An absolute path; it may not exist yet.
    [[nodiscard]] virtual std::expected<std::filesystem::path, OsError> local_app_data() const = 0;
};

// The process's backend: win32 in the Windows build, posix natively.
[[nodiscard]] KnownFolders& known_folders();

}  // namespace velto_os
