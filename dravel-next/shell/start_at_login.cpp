/*
 * Switches the start at login on or off, with set_start_at_login choosing the path. Registry
 * failures travel up as std::expected and are logged there, while failures around the old shortcut
 * are dropped.
 */
#include "dravel-next/shell/start_at_login.hpp"

#include <fmt/format.h>

#include "velto-lib/log/log.hpp"

namespace dravel_next::shell {
namespace {

constexpr std::string_view TARGET = "dravel_next::startup";

// u8string yields char8_t, so the UTF-8 bytes are copied into a plain string; path.string() could
// lose characters outside the Windows code page.
std::string path_text(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

std::expected<void, velto_os::OsError> add_app_to_startup(velto_os::Registry& registry,
                                                          const std::filesystem::path& exe) {
    // The quotes keep a path with spaces in one piece: C:\My Apps\a.exe could otherwise be split
    // after C:\My.
    const std::string quoted = "\"" + path_text(exe) + "\"";
    VLOG_DEBUG(TARGET, "add app to startup -> {}: {}", RUN_VALUE, quoted);
    return registry.write_text(velto_os::RegistryHive::current_user, RUN_KEY, RUN_VALUE, quoted);
}

// The result is nested: an outer error is returned, while an inner one is only written to the
// debug log and counts as success.
std::expected<void, velto_os::OsError> remove_app_from_startup(velto_os::Registry& registry) {
    auto deleted = registry.delete_value(velto_os::RegistryHive::current_user, RUN_KEY, RUN_VALUE);
    if (!deleted) return std::unexpected(deleted.error());
    const std::string outcome =
        *deleted ? std::string("Ok(())") : fmt::format("Err({})", deleted->error().message);
    VLOG_DEBUG(TARGET, "remove app from startup -> {}, {}", RUN_VALUE, outcome);
    return {};
}

void remove_legacy_startup_shortcut(const std::optional<std::filesystem::path>& appdata) {
    if (!appdata) return;
    const auto shortcut =
        *appdata / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Startup" / "Dravel.lnk";
    VLOG_DEBUG(TARGET, "remove shortcut_path -> {}", path_text(shortcut));
    // With an error_code these calls report failure without throwing, so a shortcut that cannot be
    // deleted does not stop the registry step.
    std::error_code ec;
    if (std::filesystem::exists(shortcut, ec)) std::filesystem::remove(shortcut, ec);
}

void set_start_at_login(bool on, velto_os::Registry& registry, const std::filesystem::path& exe,
                        const std::optional<std::filesystem::path>& appdata) {
    std::expected<void, velto_os::OsError> done;
    if (on) {
        done = add_app_to_startup(registry, exe);
    } else {
        remove_legacy_startup_shortcut(appdata);
        done = remove_app_from_startup(registry);
    }
    if (!done) {
        VLOG_ERROR("dravel_next::velto_events_handler", "SettingsSetStartAtLogin got error -> {}",
                   done.error().message);
    }
}

}  // namespace dravel_next::shell
