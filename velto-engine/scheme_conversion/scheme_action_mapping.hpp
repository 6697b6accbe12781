// scheme_action_mapping.hpp -- one 2.x action (with its params and the Windows flag of its
// scheme) turned into one keymap action, and the modifier names and ranks that the 2.x
// conversion shares. Pure apart from warning log lines; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velto-lib/json/json.hpp"
#include "velto-lib/layer_schema/action.hpp"
#include "velto-lib/scheme/key_scheme.hpp"

namespace velto_engine::scheme_conversion {

// The log target of the conversion.
inline constexpr std::string_view MIGRATION_LOG_TARGET = "velto_engine::migration";

// The terminal applications that get the Emacs-style alternatives, and the variable naming them.
inline constexpr std::string_view EMACS_APPS_VAR = "apps_emacs_keybindings";
[[nodiscard]] std::span<const std::string_view> emacs_terminal_apps() noexcept;

// "MoveUpN" -> "move_up", "Delete" -> "delete_backward", "ShowAppInfo" -> "show_app_info".
[[nodiscard]] std::string migration_name(velto_lib::scheme::HotkeyAction action);

// The modifier name of a system modifier code (54/55 cmd, 56/60 shift, 58/61 alt, 59/62 ctrl,
// 63 fn), or none for any other code.
[[nodiscard]] std::optional<std::string_view> system_modifier_name(
    velto_lib::key::VirtualKey code) noexcept;

// 0 for aliases and other names, cmd and super 10, shift 11, alt 12, ctrl 13, fn 14.
[[nodiscard]] int migration_modifier_rank(std::string_view name) noexcept;

// Sorted by rank, equal ranks keeping their order.
void sort_modifier_names(std::vector<std::string>& names);

// The Emacs alternative of an editing action for the terminal applications: a key text, "noop",
// or none.
[[nodiscard]] std::optional<std::string_view> emacs_alternative(
    velto_lib::scheme::HotkeyAction action) noexcept;

// One 2.x action as a keymap action. Never fails; what cannot be mapped becomes noop with a
// warning.
[[nodiscard]] velto_lib::layer_schema::ActionTagged migrate(
    velto_lib::scheme::HotkeyAction action, std::span<const velto_lib::json::Json> params,
    bool windows);

}  // namespace velto_engine::scheme_conversion
