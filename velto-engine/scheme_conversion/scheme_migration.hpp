// scheme_migration.hpp -- 2.x key schemes turned into one keymap (`migrate_schemes`).
// Pure apart from warning log lines (target velto_engine::migration); any thread.
#pragma once

#include <span>
#include <string_view>

#include "velto-lib/layer_schema/config.hpp"
#include "velto-lib/scheme/key_scheme.hpp"

namespace velto_engine::scheme_conversion {

// A scheme named for Windows: its name_id, ASCII lower-cased, ends with "_win".
[[nodiscard]] bool is_windows_scheme(std::string_view name_id) noexcept;

// Whether `scheme` is converted with the Windows keys (and without the macOS terminals' Emacs
// alternatives): a built-in scheme when it is named for Windows; a custom scheme always, since
// the user made it on the system the engine runs on, which is Windows, whatever its name.
[[nodiscard]] bool converts_with_windows_keys(
    const velto_lib::scheme::HotkeyScheme& scheme) noexcept;

// One keymap for all `schemes`, in order. Nothing fails: bindings that cannot be mapped are
// dropped and actions that cannot be mapped become noop, each with a warning.
//
// The result always loads (load_keymap accepts it):
// - a tap binding with a key becomes a mod_tap binding when its key has a modifier role (a
//   custom modifier's key or a system modifier key, with no other modifier), else a key-down
//   action binding; never a tap_hold binding, which the loader refuses;
// - a modifier written on both sides (shift_left and shift_right) is written once;
// - a binding key or keys to send that the loader's key-syntax check would refuse (such as
//   "fn", or a key outside the keymap's vocabulary) drops the binding or makes the action noop,
//   with a warning;
// - repeat counts are capped at the keymap's limit of 100.
[[nodiscard]] velto_lib::layer_schema::Config migrate_schemes(
    std::span<const velto_lib::scheme::HotkeyScheme> schemes);

}  // namespace velto_engine::scheme_conversion
