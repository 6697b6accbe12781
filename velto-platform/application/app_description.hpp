// app_description.hpp -- a program's display name from its version resource, and the exe-name
// fallback. Shared by the engine program's helpers and the platform library's. Any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "velto-lib/error/error.hpp"
#include "velto-platform/os/desktop.hpp"

namespace velto_platform::application {

// The name shown when nothing better is known.
inline constexpr std::string_view UNKNOWN_APP_NAME = "??";

// The FileDescription of the first translation of `path`'s version resource that has one, trailing
// NULs removed (it may be empty). Logs under `log_target`.
[[nodiscard]] std::expected<std::string, velto_lib::Error> app_description_name_logged(
    std::string_view path, std::string_view log_target, const velto_os::Desktop& desktop);

// The engine program's copy (log target dravel_next::structs::application).
[[nodiscard]] std::expected<std::string, velto_lib::Error> app_description_name(
    std::string_view path, const velto_os::Desktop& desktop = velto_os::desktop());

// The file-name part of a Windows path with every ".exe" removed; none when the path has no
// file-name part.
[[nodiscard]] std::optional<std::string> exe_name_of(std::string_view path);

}  // namespace velto_platform::application
