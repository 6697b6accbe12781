// action_reader.hpp -- reads actions, when clauses, custom modifiers and variables from parsed JSON
// values, with the keymap's exact error texts. Pure apart from the read context the caller passes
// down; any thread.
#pragma once

#include <expected>
#include <string>
#include <unordered_map>
#include <vector>

#include "velto-lib/error/error.hpp"
#include "velto-lib/json/json.hpp"
#include "velto-lib/layer_schema/action.hpp"
#include "velto-lib/layer_schema/custom_modifier.hpp"
#include "velto-lib/layer_schema/when_clause.hpp"

namespace velto_lib::layer_schema {

// What one read notes besides its result. Owned by the caller of one read, so that names of a
// read that failed, or of another caller's read, never reach a later load's warnings.
struct ReadContext {
    // The "action" text of every unknown action kind, in reading order (each became noop).
    std::vector<std::string> unknown_action_names;
};

// A text shorthand (key syntax, or "noop") or an action object.
[[nodiscard]] std::expected<ActionTagged, Error> read_action(const json::Json& value,
                                                             ReadContext& context);

[[nodiscard]] std::expected<WhenClauseRaw, Error> read_when_clause(const json::Json& value,
                                                                   ReadContext& context);

// The value of the root member "custom_modifiers".
[[nodiscard]] std::expected<std::unordered_map<std::string, CustomModifier>, Error>
read_custom_modifiers(const json::Json& value, ReadContext& context);

// The value of the root member "vars": each member's value copied as it stands.
[[nodiscard]] std::expected<std::unordered_map<std::string, json::Json>, Error> read_vars(
    const json::Json& value);

}  // namespace velto_lib::layer_schema
