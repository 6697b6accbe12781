// action_value.hpp -- an action's JSON value in keymap form, for the keymap writer and the
// heads-up display's descriptions. Any thread.
#pragma once

#include <expected>

#include "velto-lib/error/error.hpp"
#include "velto-lib/json/json.hpp"
#include "velto-lib/layer_schema/action.hpp"

namespace velto_engine::input_engine {

// send_keys: its steps in key syntax, one blank between steps; noop: "noop"; every other kind an
// object whose first member "action" names the kind, then the kind's own member. Fails only
// when the JSON writer fails.
[[nodiscard]] std::expected<velto_lib::json::Json, velto_lib::Error> action_to_value(
    const velto_lib::layer_schema::ActionTagged& action);

}  // namespace velto_engine::input_engine
