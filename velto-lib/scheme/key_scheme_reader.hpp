// key_scheme_reader.hpp -- reads the 2.x key-scheme records and the custom-scheme payloads from
// JSON with the JSON reader's exact texts ("missing field `name_id`", "unknown variant `X`,
// expected one of ..."). Any thread; pure functions; the whole record or one Error.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "velto-lib/error/error.hpp"
#include "velto-lib/scheme/key_scheme.hpp"

namespace velto_lib::scheme {

// An object (unknown members skipped) or an array of the seven fields in declared order.
[[nodiscard]] std::expected<HotkeyScheme, Error> read_hotkey_scheme(const Json& value);

// An array of schemes; the first element that fails ends the reading with its error.
[[nodiscard]] std::expected<std::vector<HotkeyScheme>, Error> read_hotkey_scheme_list(
    const Json& value);

// A binding of a stored scheme that does not read: its scheme's name_id (empty when that does
// not read either), its place in key_settings (from 0) and the reader's text.
struct UnreadableBinding {
    std::string scheme;
    std::size_t index = 0;
    std::string error;
    friend bool operator==(const UnreadableBinding&, const UnreadableBinding&) = default;
};

// `list` (a JSON list of schemes, as stored) without the bindings that do not read, which are
// added to `dropped`; everything else stays as it is. Reading the result with
// read_hotkey_scheme_list then fails only for a fault outside the bindings.
[[nodiscard]] Json without_unreadable_bindings(const Json& list,
                                               std::vector<UnreadableBinding>& dropped);

[[nodiscard]] std::expected<DataAppendCustomKeyScheme, Error> read_append_custom_key_scheme(
    const Json& value);
[[nodiscard]] std::expected<DataSetCustomKeyScheme, Error> read_set_custom_key_scheme(
    const Json& value);
[[nodiscard]] std::expected<DataRemoveCustomKeyScheme, Error> read_remove_custom_key_scheme(
    const Json& value);

}  // namespace velto_lib::scheme
