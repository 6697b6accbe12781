// status_bar_menu.hpp -- native menu entries made from the engine's menu model, the map from each
// entry's id back to its kind, and the work a click on each kind starts. Entries are built on the
// tray loop's thread; the actions run as tasks of the shell's runtime.
#pragma once

#include <optional>
#include <string>

#include "velto-engine/event_emitter/status_bar_menu_model.hpp"
#include "velto-platform/os/tray.hpp"

namespace dravel_next::ui {

using velto_engine::event_emitter::StatusBarMenuItem;
using velto_engine::event_emitter::StatusBarMenuItemKind;

// One entry titled in the current locale, its fresh id recorded in `menu_item_kinds`.
[[nodiscard]] velto_os::TrayMenuEntry build_native_menu(const StatusBarMenuItem& item);

// The kind recorded for an entry id; none for an id never built.
[[nodiscard]] std::optional<StatusBarMenuItemKind> menu_item_kind(const std::string& id);

// Starts the kind's work on the shell's runtime and returns at once (Quit and separators have
// none here).
void start_menu_action(StatusBarMenuItemKind kind);

}  // namespace dravel_next::ui
