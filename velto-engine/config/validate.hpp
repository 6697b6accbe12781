// validate.hpp -- the keymap checks that do not stop a load: each gives zero or more warnings
// (custom modifiers shadowing OS modifiers, blocking base layers, duplicated member names) and the
// stability gate that turns experimental actions into noop. Any thread; pure apart from logging.
#pragma once

#include <string_view>
#include <vector>

#include "velto-engine/config/keymap_warning.hpp"
#include "velto-lib/layer_schema/action.hpp"
#include "velto-lib/layer_schema/config.hpp"

namespace velto_engine::config {

// custom_modifier_shadows_os for every custom modifier whose key is an OS modifier name
// (ctrl, cmd, win_left, ...), ordered by key. Each rendered text is logged at WARN.
[[nodiscard]] std::vector<KeymapWarning> validate_custom_modifiers(
    const velto_lib::layer_schema::Config& config);

// base_layer_block for every enabled base layer whose on_miss is block, in order. Each rendered
// text is logged at WARN.
[[nodiscard]] std::vector<KeymapWarning> validate_base_layers(
    const std::vector<velto_lib::layer_schema::Layer>& layers);

// duplicate_key for every member name written more than once in one object of the raw keymap
// text (JSON keeps only the last), ordered by the line of the last occurrence. A text that does
// not parse gives none.
[[nodiscard]] std::vector<KeymapWarning> find_duplicate_keys(std::string_view text);

// hotstring (unless `experimental_actions`), show_app_info and hidden_show_keyboard_map become
// noop, also inside action sequences, each with an action_gated_by_stability warning at
// `location`.
void gate_experimental_actions(velto_lib::layer_schema::ActionTagged& action,
                               std::string_view location, bool experimental_actions,
                               std::vector<KeymapWarning>& warnings);

}  // namespace velto_engine::config
