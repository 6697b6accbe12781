// key_sequence_sugar.hpp -- the keymap's key-sequence shorthand: a binding key ending in ">" opens
// a block whose members continue the sequence ("dv-m>": {"j": ..., "c>": {"1": ...}} gives
// "dv-m j" and "dv-m c 1"). Works on the parsed document before it is read. Any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "velto-lib/json/json.hpp"

namespace velto_engine::config {

enum class SugarErrorKind : std::uint8_t {
    ref_supplied_structure = 0,      // a block whose whole value is a "$ref"
    empty_continuation_map = 1,      // a block holding no member
    non_map_continuation_value = 2,  // a block whose value is no object
    bad_marker_position = 3,         // ">" anywhere but at the end of a key
    empty_child_key = 4,             // a key that is empty once white space is dropped
};

// "ref_supplied_structure", ... as the structured cause writes them.
[[nodiscard]] std::string_view sugar_error_kind_name(SugarErrorKind kind) noexcept;

struct SugarError {
    std::string key;  // the path of the offending key, steps joined by blanks
    SugarErrorKind kind = SugarErrorKind::empty_child_key;

    friend bool operator==(const SugarError&, const SugarError&) = default;
};

// The text split at Unicode white space, empty pieces dropped, joined by single blanks.
[[nodiscard]] std::string normalize_sequence_key(std::string_view key);

// `prefix`, a blank and `key`; `key` alone when the prefix is empty.
[[nodiscard]] std::string join_key_path(std::string_view prefix, std::string_view key);

// Blocks whose whole value is a reference: they would take their structure from the reference,
// which the shorthand does not allow. Run before references are resolved.
[[nodiscard]] std::vector<SugarError> find_ref_supplied_blocks(
    const velto_lib::json::Json& document);

// Flattens the shorthand in every layer's "bindings" and normalises the white space of every
// binding key. On findings every finding of every layer is answered, in layer order, and the
// document is spent (the loader drops it).
[[nodiscard]] std::expected<void, std::vector<SugarError>> expand_key_sequence_sugar(
    velto_lib::json::Json& document);

}  // namespace velto_engine::config
