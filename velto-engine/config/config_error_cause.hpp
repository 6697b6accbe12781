// config_error_cause.hpp -- the machine-readable account of a keymap load error that the status
// route and the alert hand to the pages, written as one compact JSON object whose "type" names
// its kind. Any thread; pure functions.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "velto-engine/config/key_name_check.hpp"
#include "velto-engine/config/key_sequence_sugar.hpp"
#include "velto-engine/config/keymap_load_error.hpp"
#include "velto-lib/error/error.hpp"
#include "velto-lib/json/json.hpp"

namespace velto_engine::config {

namespace cause {
struct KeyValidation {
    std::vector<LocatedKeyError> errors;
    friend bool operator==(const KeyValidation&, const KeyValidation&) = default;
};
struct VersionMismatch {
    std::string got;      // the file's "major.minor"
    std::string current;  // "1.0"
    friend bool operator==(const VersionMismatch&, const VersionMismatch&) = default;
};
struct SequencePrefixConflict {
    std::string layer_id;
    std::string leaf_key;    // both a binding and the beginning of a longer sequence
    std::string prefix_key;  // the longer sequence's key
    friend bool operator==(const SequencePrefixConflict&, const SequencePrefixConflict&) = default;
};
struct DirectiveSequenceLeaf {
    std::string layer_id;
    std::string key;
    friend bool operator==(const DirectiveSequenceLeaf&, const DirectiveSequenceLeaf&) = default;
};
struct NestedSugar {
    std::vector<SugarError> errors;
    friend bool operator==(const NestedSugar&, const NestedSugar&) = default;
};
}  // namespace cause

// "type": "key_validation", "version_mismatch", "sequence_prefix_conflict",
// "directive_sequence_leaf", "nested_sugar".
using ConfigErrorCause =
    std::variant<cause::KeyValidation, cause::VersionMismatch, cause::SequencePrefixConflict,
                 cause::DirectiveSequenceLeaf, cause::NestedSugar>;

// The cause of the load errors that have one (UnsupportedVersion, KeyValidation,
// SequenceConflict, DirectiveSequenceLeaf, NestedSugar); none for the others.
[[nodiscard]] std::optional<ConfigErrorCause> structured_cause(const KeymapLoadError& error);

// The cause as compact JSON text, members in their fixed order. Fails only when a text in it is
// no UTF-8; the caller then shows the load error's message instead.
[[nodiscard]] std::expected<std::string, velto_lib::Error> config_error_report(
    const ConfigErrorCause& cause);

// {"input": ..., "kind": {"type": "InvalidKey", "name": ..., "suggestion": {"key", "params"}}}
[[nodiscard]] velto_lib::json::Json key_error_to_value(const KeyError& error);

}  // namespace velto_engine::config
