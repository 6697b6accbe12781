// read_error.hpp -- the JSON reader's error texts, exactly as users and peers see them, and the
// descriptions of a value found. Any thread; pure functions.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "velto-lib/error/error.hpp"
#include "velto-lib/json/json.hpp"

namespace velto_lib::json {

// The value found, as the texts name it: "null", "boolean `true`", "integer `-1`",
// "floating point `1.5`", "string \"x\"" (escaped as a debug string), "sequence", "map".
[[nodiscard]] std::string describe(const Json& value);

// Descriptions of things that are no JSON value of their own.
inline constexpr std::string_view FOUND_UNIT_VARIANT = "unit variant";

// A list of allowed names: "`a`" for one, "`a` or `b`" for two, "one of `a`, `b`, `c`" for more.
[[nodiscard]] std::string one_of(std::span<const std::string_view> names);
[[nodiscard]] std::string one_of(std::initializer_list<std::string_view> names);

// "invalid type: {found}, expected {expected}"
[[nodiscard]] Error invalid_type(const Json& found, std::string_view expected);
// Same, with the found text given as it stands (e.g. FOUND_UNIT_VARIANT).
[[nodiscard]] Error invalid_type_found(std::string_view found, std::string_view expected);

// "invalid value: {found}, expected {expected}"
[[nodiscard]] Error invalid_value(const Json& found, std::string_view expected);
[[nodiscard]] Error invalid_value_found(std::string_view found, std::string_view expected);

// "invalid length {count}, expected {expected}"
[[nodiscard]] Error invalid_length(std::size_t count, std::string_view expected);

// "missing field `{name}`"
[[nodiscard]] Error missing_field(std::string_view name);

// "duplicate field `{name}`"
[[nodiscard]] Error duplicate_field(std::string_view name);

// "unknown variant `{name}`, expected {one_of(variants)}"
// (no variants: "unknown variant `{name}`, there are no variants")
[[nodiscard]] Error unknown_variant(std::string_view name,
                                    std::span<const std::string_view> variants);

// "unknown field `{name}`, expected {one_of(fields)}"
// (no fields: "unknown field `{name}`, there are no fields")
[[nodiscard]] Error unknown_field(std::string_view name, std::span<const std::string_view> fields);

// Common expectation texts.
inline constexpr std::string_view EXPECT_STRING = "a string";
inline constexpr std::string_view EXPECT_BOOLEAN = "a boolean";
inline constexpr std::string_view EXPECT_SEQUENCE = "a sequence";
inline constexpr std::string_view EXPECT_MAP = "a map";
inline constexpr std::string_view EXPECT_UNIT = "unit";
inline constexpr std::string_view EXPECT_FEWER_ELEMENTS = "fewer elements in array";

}  // namespace velto_lib::json
