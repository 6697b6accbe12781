// clipboard_gate.hpp -- whether the clipboard service keeps clipboard contents for the slots: on
// while the active 2.x scheme or the loaded keymap has a clipboard (or text) action. Any thread,
// lock-free; the two parts are written by the action controller's refresh and by every change
// of the keymap in use.
#pragma once

#include "velto-lib/layer_schema/config.hpp"

namespace velto_engine::clipboard_monitor {

// The active 2.x scheme's part; logs "set_should_monitor_clipboard: {}".
void set_should_monitor_clipboard(bool on);

// The loaded keymap's part.
void set_keymap_uses_clipboard(bool on);

// The gate the clipboard service reads before it keeps a clipboard change.
[[nodiscard]] bool should_monitor_clipboard() noexcept;

// Whether any binding of an enabled layer, per-application choice, custom-modifier tap or action
// sequence of the keymap copies, cuts or pastes through a clipboard slot.
[[nodiscard]] bool keymap_has_clipboard_actions(const velto_lib::layer_schema::Config& config);

}  // namespace velto_engine::clipboard_monitor
