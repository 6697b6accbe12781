// profile_folder.hpp -- the user's profile (home) folder, where the default configuration folder
// lives. Any thread.
#pragma once

#include <expected>
#include <filesystem>

#include "velto-platform/os/os_error.hpp"

namespace velto_os {

// Windows: the known folder Profile, answered only when RoamingAppData and LocalAppData are found
// as well (an account without them has no usable home). Linux: $HOME, else the password entry.
[[nodiscard]] std::expected<std::filesystem::path, OsError> profile_folder();

}  // namespace velto_os
