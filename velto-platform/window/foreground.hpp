// foreground.hpp -- the foreground window with its program's id, image path and display name, as
// both window modules read it. Any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "velto-lib/error/error.hpp"
#include "velto-platform/os/desktop.hpp"

namespace velto_platform::window {

struct ForegroundProgram {
    std::uint64_t id = 0;
    std::string title;
    std::uint32_t pid = 0;
    std::string path;
    std::string name;
};

// Logs under `log_target`; the version resource lookup logs under `app_log_target`. A program
// without a description is named after its exe file, else "??".
[[nodiscard]] std::expected<ForegroundProgram, velto_lib::Error> read_foreground(
    std::string_view log_target, std::string_view app_log_target, const velto_os::Desktop& desktop);

}  // namespace velto_platform::window
