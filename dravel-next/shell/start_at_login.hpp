// start_at_login.hpp -- starting the engine program at login: the value "Dravel" under the current
// user's Run key holds the quoted executable path; turning it off also deletes the legacy
// "Dravel.lnk" of the per-user Startup folder, which the program itself never creates. Any
// thread; blocking registry and file calls.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "velto-platform/os/os_error.hpp"
#include "velto-platform/os/registry.hpp"

namespace dravel_next::shell {

inline constexpr std::string_view RUN_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view RUN_VALUE = "Dravel";

[[nodiscard]] std::expected<void, velto_os::OsError> add_app_to_startup(
    velto_os::Registry& registry, const std::filesystem::path& exe);
[[nodiscard]] std::expected<void, velto_os::OsError> remove_app_from_startup(
    velto_os::Registry& registry);
// `appdata`: the APPDATA folder; none leaves nothing to delete.
void remove_legacy_startup_shortcut(const std::optional<std::filesystem::path>& appdata);

// The handler's whole work for SettingsSetStartAtLogin: on for `on`, else off; errors logged.
void set_start_at_login(bool on, velto_os::Registry& registry, const std::filesystem::path& exe,
                        const std::optional<std::filesystem::path>& appdata);

}  // namespace dravel_next::shell
