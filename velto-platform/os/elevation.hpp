// elevation.hpp -- whether the process runs with administrator rights, and starting a program
// again with the elevation prompt ("runas"). Any thread. Natively the process counts as elevated.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>

#include "velto-platform/os/os_error.hpp"

namespace velto_os {

[[nodiscard]] bool is_elevated();

// Starts `program` with the verb "runas", no arguments and no folder of its own. The shell's
// result value (greater than 32 on success), or the error when the call is not available.
[[nodiscard]] std::expected<std::intptr_t, OsError> start_elevated(
    const std::filesystem::path& program);

// The running executable's full path.
[[nodiscard]] std::expected<std::filesystem::path, OsError> current_exe_path();

}  // namespace velto_os
