// status_bar_menu_model.hpp -- the tray-menu model that the engine publishes on the event bus and
// the tray loop turns into native entries, and its vocabulary: one row per entry kind in
// STATUS_BAR_MENU_ITEMS (name, title key, ellipsis, place in the menu). Plain values: any thread,
// copied into events.
//
// To add a tray entry: its enumerator and its row here, its handler in the row of
// dravel-next/ui/status_bar_menu.cpp's MENU_HANDLERS, its title in the texts
// (velto-engine/i18n/translation_table.cpp) and its case in dravel-next/tests/tray_test.cpp.
#pragma once

#include <fmt/format.h>

#include <array>
#include <cstddef>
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
    count_,
};

// Where an entry kind sits in the published menu, which follows the table's order.
enum class MenuPlace : std::uint8_t {
    shown,
    after_line,  // shown after a separator
    not_shown,
};

struct StatusBarMenuRow {
    StatusBarMenuItemKind kind;
    std::string_view name;       // in logs and in the menu's JSON form
    std::string_view title_key;  // of its title in the texts; empty for none
    // The title ends in the locale's ellipsis: the entry opens a window or a check.
    bool ellipsis;
    MenuPlace place;
};

inline constexpr std::array<StatusBarMenuRow,
                            static_cast<std::size_t>(StatusBarMenuItemKind::count_)>
    STATUS_BAR_MENU_ITEMS{{
        {StatusBarMenuItemKind::Preferences, "Preferences", "preferences", true, MenuPlace::shown},
        {StatusBarMenuItemKind::CheckForUpdates, "CheckForUpdates", "check_for_updates", true,
         MenuPlace::shown},
        {StatusBarMenuItemKind::CheckForAvailableUpdates, "CheckForAvailableUpdates",
         "check_available_updates", true, MenuPlace::not_shown},
        {StatusBarMenuItemKind::Feedback, "Feedback", "feedback", true, MenuPlace::shown},
        {StatusBarMenuItemKind::GoToCommunity, "GoToCommunity", "community", false,
         MenuPlace::after_line},
        {StatusBarMenuItemKind::GoToDocs, "GoToDocs", "documentation", false, MenuPlace::shown},
        {StatusBarMenuItemKind::GoToTutorial, "GoToTutorial", "tutorial", false, MenuPlace::shown},
        {StatusBarMenuItemKind::Quit, "Quit", "quit_dravel", false, MenuPlace::after_line},
        {StatusBarMenuItemKind::Separator, "Separator", "", false, MenuPlace::not_shown},
    }};

static_assert(
    [] {
        for (std::size_t i = 0; i < STATUS_BAR_MENU_ITEMS.size(); ++i)
            if (static_cast<std::size_t>(STATUS_BAR_MENU_ITEMS[i].kind) != i) return false;
        return true;
    }(),
    "STATUS_BAR_MENU_ITEMS has one row per kind, in the enum's order");

[[nodiscard]] constexpr const StatusBarMenuRow& status_bar_menu_row(StatusBarMenuItemKind kind) {
    return STATUS_BAR_MENU_ITEMS[static_cast<std::size_t>(kind)];
}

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
