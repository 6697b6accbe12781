// key_scheme_reader.hpp -- reads the 2.x key-scheme records and the custom-scheme payloads from
// JSON with the JSON reader's exact texts ("missing field `name_id`", "unknown variant `X`,
// expected one of ..."). Any thread; pure functions; the whole record or one Error.
#pragma once

#include <expected>
#include <vector>

#include "velto-lib/error/error.hpp"
#include "velto-lib/scheme/key_scheme.hpp"

namespace velto_lib::scheme {

// An object (unknown members skipped) or an array of the seven fields in declared order.
[[nodiscard]] std::expected<HotkeyScheme, Error> read_hotkey_scheme(const Json& value);

// An array of schemes; the first element that fails ends the reading with its error.
[[nodiscard]] std::expected<std::vector<HotkeyScheme>, Error> read_hotkey_scheme_list(
    const Json& value);

[[nodiscard]] std::expected<DataAppendCustomKeyScheme, Error> read_append_custom_key_scheme(
    const Json& value);
[[nodiscard]] std::expected<DataSetCustomKeyScheme, Error> read_set_custom_key_scheme(
    const Json& value);
[[nodiscard]] std::expected<DataRemoveCustomKeyScheme, Error> read_remove_custom_key_scheme(
    const Json& value);

}  // namespace velto_lib::scheme
