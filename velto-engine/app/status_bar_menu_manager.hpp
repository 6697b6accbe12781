// status_bar_menu_manager.hpp -- the tray menu the engine publishes: its entries and each entry's
// title in the current locale (both read from STATUS_BAR_MENU_ITEMS), the JSON form of the log
// line and the publishing task. Any thread; rebuild_status_bar_menu is a task of the shell's
// runtime.
#pragma once

#include <string>
#include <string_view>

#include "velto-engine/event_emitter/status_bar_menu_model.hpp"
#include "velto-lib/async/runtime.hpp"
#include "velto-lib/json/json.hpp"

namespace velto_engine::app {

using event_emitter::StatusBarMenu;
using event_emitter::StatusBarMenuItemKind;

// The shown rows of STATUS_BAR_MENU_ITEMS in its order, a line before those placed after one:
// Preferences, Check for Updates, Feedback, a line, Community, Documentation, Tutorial, a line,
// Quit.
[[nodiscard]] StatusBarMenu published_menu();

// The entry's title in `locale` (the current locale when none): its row's key's text, with the
// ellipsis of that locale where the row asks for it; empty for a separator.
[[nodiscard]] std::string menu_text(StatusBarMenuItemKind kind);
[[nodiscard]] std::string menu_text(StatusBarMenuItemKind kind, std::string_view locale);

// [{"kind": "Preferences", "title": "Preferences..."}, {"kind": "Separator"}, ...]
[[nodiscard]] velto_lib::json::Json serialize_menu_items(const StatusBarMenu& menu);

// Emits the menu as StatusBarMenuUpdate on emitter_external.
void emit_status_bar_menu_update(const StatusBarMenu& menu);

// Publishes the menu once and ends.
velto_lib::async::Task<void> rebuild_status_bar_menu();

}  // namespace velto_engine::app
