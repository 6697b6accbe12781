// ref_resolver.hpp -- "$ref" references in a parsed keymap document: an object whose only member
// "$ref" holds a JSON Pointer (RFC 6901, optional leading "#") is replaced by a copy of its
// target. Any thread; pure apart from the value resolved in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "velto-lib/json/json.hpp"
#include "velto-lib/json/json_parser.hpp"

namespace velto_engine::config {

struct RefError {
    enum class Kind : std::uint8_t { TargetNotFound, Circular, Invalid, TooDeep, TooLarge };
    Kind kind = Kind::Invalid;
    // TargetNotFound and Circular: the pointer without a leading "#"; Invalid: the detail text;
    // TooDeep and TooLarge: what was being resolved (a variable as "/vars/{name}", else the
    // reference's pointer).
    std::string detail;
    std::size_t limit = 0;  // TooDeep: levels; TooLarge: bytes

    // "$ref not found: {}", "circular $ref: {}", "invalid $ref: {}",
    // "$ref nests too deep: {} (more than {} levels)" or
    // "$ref expands too far: {} (more than {} bytes)".
    [[nodiscard]] std::string message() const;
    friend bool operator==(const RefError&, const RefError&) = default;
};

// The pointers being resolved, for cycle detection.
using RefVisiting = std::unordered_set<std::string>;

// How much resolution may build. References copy values, so a few hundred bytes can ask for a
// document nested thousands deep or grown to gigabytes (two references to the level below, twenty
// levels on). The nesting limit is the parser's own, so a resolved document is never deeper than
// one the parser accepts; the size limit counts the bytes of every copy made (one per value, plus
// the bytes of its texts and member names), at least 1 MiB and ten times the file, far above what
// a keymap's shared lists and actions ever take.
class RefBudget {
  public:
    static constexpr std::size_t MIN_BYTES = std::size_t{1} << 20;
    static constexpr std::size_t FILE_FACTOR = 10;

    explicit RefBudget(std::size_t file_bytes = 0,
                       std::size_t max_depth = velto_lib::json::DEFAULT_MAX_DEPTH);

    [[nodiscard]] std::size_t max_depth() const noexcept { return max_depth_; }
    [[nodiscard]] std::size_t max_bytes() const noexcept { return max_bytes_; }
    // False, charging nothing, once `bytes` more would pass the limit.
    [[nodiscard]] bool charge(std::size_t bytes) noexcept;

  private:
    std::size_t max_depth_;
    std::size_t max_bytes_;
    std::size_t used_ = 0;
};

// True for an object with exactly one member, named "$ref".
[[nodiscard]] bool is_reference(const velto_lib::json::Json& value) noexcept;

// Resolves every reference inside `value` against `document` (which must not be `value`), in
// member and element order, stopping at the first failure. Members of `value` named in
// `skip_keys` are left alone (top level only). `value` counts as the root of the result for the
// nesting limit.
[[nodiscard]] std::expected<void, RefError> resolve_refs(
    velto_lib::json::Json& value, const velto_lib::json::Json& document, RefVisiting& visiting,
    std::span<const std::string_view> skip_keys = {});
[[nodiscard]] std::expected<void, RefError> resolve_refs(
    velto_lib::json::Json& value, const velto_lib::json::Json& document, RefVisiting& visiting,
    std::span<const std::string_view> skip_keys, RefBudget& budget);

// True when `value` holds a reference anywhere.
[[nodiscard]] bool contains_reference(const velto_lib::json::Json& value);

// The keymap's variables: passes over the root member "vars" (an object), each resolving every
// variable against the document as the pass began, until a pass changes nothing or after as
// many passes as there are variables, plus one. A target is resolved once per pass however
// often it is referred to, so the work grows with the references, not with chains of them.
[[nodiscard]] std::expected<void, RefError> resolve_vars_refs(velto_lib::json::Json& document,
                                                              RefBudget& budget);

// Every other reference of the document (the root's "vars" skipped), looked up in the document
// as it was before this step.
[[nodiscard]] std::expected<void, RefError> resolve_document_refs(velto_lib::json::Json& document,
                                                                  RefBudget& budget);

// The value `pointer` (RFC 6901, without "#") names in `document`, or null.
[[nodiscard]] const velto_lib::json::Json* find_pointer(const velto_lib::json::Json& document,
                                                        std::string_view pointer);

}  // namespace velto_engine::config
