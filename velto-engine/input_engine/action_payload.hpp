// action_payload.hpp -- a keymap action turned into what leaves the engine: the action trigger the
// dispatcher runs (a name and JSON parameters) and the key list prepared for instant key output,
// with the key-name and modifier-name lookups they rest on. Any thread; pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velto-engine/event_emitter/event_payload.hpp"
#include "velto-lib/json/json.hpp"
#include "velto-lib/key/virtual_key.hpp"
#include "velto-lib/layer_schema/action.hpp"

namespace velto_engine::input_engine {

using velto_lib::json::Json;
using velto_lib::key::VirtualKey;
using velto_lib::layer_schema::ActionTagged;

// The key code a keymap key name sends, for the names that have one (letters, digits,
// punctuation, navigation and editing keys, f1..f20, the keypad, "caps", "return", "escape");
// exact and case-sensitive. Modifier keys, media and JIS keys have none.
[[nodiscard]] std::optional<VirtualKey> key_code_of_name(std::string_view name) noexcept;

// The modifier code a modifier name sends, side dropped: fn 63, alt 58, ctrl 59, super 55,
// shift 56 (aliases such as cmd and opt resolved first). Any other name has none.
[[nodiscard]] std::optional<VirtualKey> modifier_code_of_name(std::string_view name) noexcept;

// `key_code_of_name`, with a warning and code 0 for a name without one.
[[nodiscard]] std::uint32_t f13_name_to_keycode(std::string_view name);

// The (name, parameters) form in which an action reaches the action dispatcher.
using event_emitter::ActionTriggerData;

// Combos whose key name has no output code are left out with a warning: sending code 0 in their
// place would type the key "a".
[[nodiscard]] ActionTriggerData action_trigger_payload(const ActionTagged& action);

// One combo of prepared key output: the modifier codes in the order the combo names them.
struct PreparedKey {
    std::vector<VirtualKey> modifiers;
    VirtualKey key = VirtualKey::ANSI_A;

    friend bool operator==(const PreparedKey&, const PreparedKey&) = default;
};

// The combos of a send_keys action in output order (steps, repeats, combos); none for any other
// kind, or when a key name has no output code (the action then runs through the dispatcher).
[[nodiscard]] std::optional<std::vector<PreparedKey>> prepare_key_list(const ActionTagged& action);

// The name and parameters of the key output for a prepared list: "send_key" with [step] for one
// combo, otherwise "send_key_sequence" with [[step, ...]]; a step is [key, [modifiers]].
[[nodiscard]] ActionTriggerData prepared_payload(const std::vector<PreparedKey>& keys);

}  // namespace velto_engine::input_engine
