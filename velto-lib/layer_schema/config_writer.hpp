// config_writer.hpp -- turns a `Config` back into its JSON value (the keymap's object form), and
// one action into its keymap form. Any thread.
#pragma once

#include <expected>

#include "velto-lib/error/error.hpp"
#include "velto-lib/json/json.hpp"
#include "velto-lib/layer_schema/action.hpp"
#include "velto-lib/layer_schema/config.hpp"

namespace velto_lib::layer_schema {

// Fails only when the JSON writer fails.
[[nodiscard]] std::expected<json::Json, Error> config_to_value(const Config& config);

// The keymap form of one action: a key-syntax text for send_keys, "noop" for noop, otherwise an
// object whose first member "action" names the kind, then the kind's own member. The input
// engine's `action_to_value` is this function.
[[nodiscard]] std::expected<json::Json, Error> action_value(const ActionTagged& action);

}  // namespace velto_lib::layer_schema
