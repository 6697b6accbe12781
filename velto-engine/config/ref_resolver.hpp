// ref_resolver.hpp -- "$ref" references in a parsed keymap document: an object whose only member
// "$ref" holds a JSON Pointer (RFC 6901, optional leading "#") is replaced by a copy of its
// target. Any thread; pure apart from the value resolved in place.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "velto-lib/json/json.hpp"

namespace velto_engine::config {

struct RefError {
    enum class Kind : std::uint8_t { TargetNotFound, Circular, Invalid };
    Kind kind = Kind::Invalid;
    // TargetNotFound and Circular: the pointer without a leading "#"; Invalid: the detail text.
    std::string detail;

    // "$ref not found: {}", "circular $ref: {}" or "invalid $ref: {}".
    [[nodiscard]] std::string message() const;
    friend bool operator==(const RefError&, const RefError&) = default;
};

// The pointers being resolved, for cycle detection.
using RefVisiting = std::unordered_set<std::string>;

// True for an object with exactly one member, named "$ref".
[[nodiscard]] bool is_reference(const velto_lib::json::Json& value) noexcept;

// Resolves every reference inside `value` against `document` (which must not be `value`), in
// member and element order, stopping at the first failure. Members of `value` named in
// `skip_keys` are left alone (top level only).
[[nodiscard]] std::expected<void, RefError> resolve_refs(
    velto_lib::json::Json& value, const velto_lib::json::Json& document, RefVisiting& visiting,
    std::span<const std::string_view> skip_keys = {});

// True when `value` holds a reference anywhere.
[[nodiscard]] bool contains_reference(const velto_lib::json::Json& value);

// The keymap's variables: passes over the root member "vars" (an object), each resolving every
// variable against the document as the pass began, until a pass changes nothing or after as
// many passes as there are variables, plus one.
[[nodiscard]] std::expected<void, RefError> resolve_vars_refs(velto_lib::json::Json& document);

// Every other reference of the document (the root's "vars" skipped), looked up in the document
// as it was before this step.
[[nodiscard]] std::expected<void, RefError> resolve_document_refs(velto_lib::json::Json& document);

// The value `pointer` (RFC 6901, without "#") names in `document`, or null.
[[nodiscard]] const velto_lib::json::Json* find_pointer(const velto_lib::json::Json& document,
                                                        std::string_view pointer);

}  // namespace velto_engine::config
