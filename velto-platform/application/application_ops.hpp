// application_ops.hpp -- the engine program's process operations: finding a running program by
// its image path (log target dravel_next::structs::application). Any thread; blocking but quick
// system calls; no state.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "velto-lib/error/error.hpp"
#include "velto-platform/application/application.hpp"
#include "velto-platform/os/desktop.hpp"

namespace velto_platform::application {

// The first running process whose image path is exactly `path` (letter case matters); otherwise
// the system error with which the walk over the processes ended.
[[nodiscard]] std::expected<Application, velto_lib::Error> find_processes_by_path(
    std::string_view path, const velto_os::Desktop& desktop = velto_os::desktop());

}  // namespace velto_platform::application
