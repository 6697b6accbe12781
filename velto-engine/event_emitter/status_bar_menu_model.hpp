// status_bar_menu_model.hpp -- the tray-menu model that the engine publishes on the event bus and
// the tray loop turns into native entries. Plain values: any thread, copied into events.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace velto_engine::event_emitter {

enum class StatusBarMenuItemKind : std::uint8_t {
    Preferences,
    CheckForUpdates,
    CheckForAvailableUpdates,
    Feedback,
    GoToCommunity,
    GoToDocs,
    GoToTutorial,
    Quit,
    Separator,
};

[[nodiscard]] std::string_view name(StatusBarMenuItemKind kind) noexcept;

// An entry is its kind alone; the title is derived from the kind where it is shown.
struct StatusBarMenuItem {
    StatusBarMenuItemKind kind = StatusBarMenuItemKind::Separator;
    friend bool operator==(const StatusBarMenuItem&, const StatusBarMenuItem&) = default;
};

struct StatusBarMenu {
    std::vector<StatusBarMenuItem> items;
    friend bool operator==(const StatusBarMenu&, const StatusBarMenu&) = default;
};

}  // namespace velto_engine::event_emitter

template <>
struct fmt::formatter<velto_engine::event_emitter::StatusBarMenuItemKind>
    : fmt::formatter<std::string_view> {
    auto format(velto_engine::event_emitter::StatusBarMenuItemKind kind,
                fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(velto_engine::event_emitter::name(kind),
                                                        ctx);
    }
};

// Debug form: StatusBarMenu { items: [Preferences, Separator, Quit] }
template <>
struct fmt::formatter<velto_engine::event_emitter::StatusBarMenu> {
    constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
    fmt::format_context::iterator format(const velto_engine::event_emitter::StatusBarMenu& menu,
                                         fmt::format_context& ctx) const;
};
