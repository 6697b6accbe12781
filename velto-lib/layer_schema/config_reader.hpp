// config_reader.hpp -- turns a parsed keymap document into a `Config`, or into one error text
// (no partial result). No expansion and no checks: those are the keymap loader's. Any thread.
#pragma once

#include <expected>
#include <vector>

#include "velto-lib/error/error.hpp"
#include "velto-lib/json/json.hpp"
#include "velto-lib/layer_schema/action_reader.hpp"
#include "velto-lib/layer_schema/config.hpp"

namespace velto_lib::layer_schema {

// Unknown action kinds become noop; their names go to `context`.
[[nodiscard]] std::expected<Config, Error> read_config(const json::Json& value,
                                                       ReadContext& context);

// For callers that do not report unknown action names (a keymap stored from a request).
[[nodiscard]] std::expected<Config, Error> read_config(const json::Json& value);

// The value of "version": "1", "1.0", "+1.+0"; major at least 1.
[[nodiscard]] std::expected<KeymapVersion, Error> parse_config_version(const json::Json& value);

// The value of a layer's "bindings", in document order.
[[nodiscard]] std::expected<std::vector<Binding>, Error> read_bindings(const json::Json& value,
                                                                       ReadContext& context);

}  // namespace velto_lib::layer_schema
