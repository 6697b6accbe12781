// file_association.hpp -- opening a file in the program the system associates with it. On the
// caller's thread; returns once that program has started, without waiting for it. Any thread.
#pragma once

#include <expected>
#include <filesystem>

#include "velto-platform/os/os_error.hpp"

namespace velto_os {

// Windows: the shell's "edit" verb for the file, or its "open" verb when the file type has no
// edit verb; elsewhere "xdg-open" with the path.
[[nodiscard]] std::expected<void, OsError> open_file_for_editing(const std::filesystem::path& path);

}  // namespace velto_os
