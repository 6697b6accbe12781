// json_reader.hpp -- building blocks of every `_reader`: scalars, sequences, maps, tuples,
// enum variants and records read from a Json value with the system's exact error texts.
// Any thread; pure functions. A reader returns the whole value or one Error, never a part.
//
// A record reader is a table of fields:
//
//   constexpr Field<Scheme> SCHEME_FIELDS[] = {
//       {"name_id", Absent::required,
//        [](const Json& v, Scheme& s) { return read_into(v, s.name_id); }},
//       {"version", Absent::keep_default,
//        [](const Json& v, Scheme& s) { return assign(s.version, read_version(v)); }},
//   };
//   auto scheme = read_record<Scheme>(value, {"struct Scheme", SCHEME_FIELDS});
//
// The record starts default-constructed, so a field that may be absent keeps the value its
// member initialiser gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "velto-lib/error/error.hpp"
#include "velto-lib/json/json.hpp"
#include "velto-lib/json/read_error.hpp"

namespace velto_lib::json {

using Status = std::expected<void, Error>;

// --- Text ------------------------------------------------------------------------------------

// Strict JSON with repeated members kept, so that the record reader can refuse the second one
// with "duplicate field `x`" where it is met. A syntax error gives ParseError::text().
// Read the value at once; don't keep it (see DuplicateMembers::keep).
[[nodiscard]] std::expected<Json, Error> parse_for_reading(std::string_view text);

// A copy of `value` in which repeated members are merged (first position, last value), at
// every depth. For fields that take "any value" from a parse_for_reading() value.
[[nodiscard]] Json merged(const Json& value);

// --- Scalars ---------------------------------------------------------------------------------
// Each fails with "invalid type: {found}, expected {expected}"; the integer readers fail with
// "invalid value: integer `-1`, expected u64" for an integer out of their range.

[[nodiscard]] std::expected<std::string, Error> read_string(
    const Json& value, std::string_view expected = EXPECT_STRING);
[[nodiscard]] std::expected<bool, Error> read_bool(const Json& value,
                                                   std::string_view expected = EXPECT_BOOLEAN);
[[nodiscard]] std::expected<std::uint64_t, Error> read_u64(const Json& value,
                                                           std::string_view expected = "u64");
[[nodiscard]] std::expected<std::uint32_t, Error> read_u32(const Json& value,
                                                           std::string_view expected = "u32");
[[nodiscard]] std::expected<std::int64_t, Error> read_i64(const Json& value,
                                                          std::string_view expected = "i64");
// Any number (integers convert); other kinds are an invalid type.
[[nodiscard]] std::expected<double, Error> read_f64(const Json& value,
                                                    std::string_view expected = "f64");
// null, or "invalid type: {found}, expected unit".
[[nodiscard]] Status read_unit(const Json& value, std::string_view expected = EXPECT_UNIT);

// Moves a reader's result into `out`, passing its error on.
template <class T, class U>
[[nodiscard]] Status assign(T& out, std::expected<U, Error>&& result) {
    if (!result) return std::unexpected(std::move(result.error()));
    out = std::move(*result);
    return {};
}

// read_into(value, member): reads by the member's type with the default expectation text.
[[nodiscard]] Status read_into(const Json& value, std::string& out);
[[nodiscard]] Status read_into(const Json& value, bool& out);
[[nodiscard]] Status read_into(const Json& value, std::uint64_t& out);
[[nodiscard]] Status read_into(const Json& value, std::uint32_t& out);
[[nodiscard]] Status read_into(const Json& value, std::int64_t& out);
[[nodiscard]] Status read_into(const Json& value, double& out);
// Any value, kept as it is (repeated members merged).
[[nodiscard]] Status read_into(const Json& value, Json& out);
// null gives none; anything else is read as T.
template <class T>
[[nodiscard]] Status read_into(const Json& value, std::optional<T>& out) {
    if (value.is_null()) {
        out.reset();
        return {};
    }
    T inner{};
    if (auto r = read_into(value, inner); !r) return r;
    out = std::move(inner);
    return {};
}
// An array of T ("a sequence").
template <class T>
[[nodiscard]] Status read_into(const Json& value, std::vector<T>& out);

// --- Containers ------------------------------------------------------------------------------

// null gives none; anything else goes to `read`, a function (const Json&) -> expected<T>.
template <class F>
[[nodiscard]] auto read_optional(const Json& value, F&& read)
    -> std::expected<std::optional<typename std::invoke_result_t<F&, const Json&>::value_type>,
                     Error> {
    using T = typename std::invoke_result_t<F&, const Json&>::value_type;
    if (value.is_null()) return std::optional<T>{};
    auto r = read(value);
    if (!r) return std::unexpected(std::move(r.error()));
    return std::optional<T>{std::move(*r)};
}

// An array whose elements `read_element` (const Json&) -> expected<T> reads in order; the first
// failing element ends the reading with its error. Not an array: invalid type, `expected`.
template <class F>
[[nodiscard]] auto read_seq(const Json& value, F&& read_element,
                            std::string_view expected = EXPECT_SEQUENCE)
    -> std::expected<std::vector<typename std::invoke_result_t<F&, const Json&>::value_type>,
                     Error> {
    using T = typename std::invoke_result_t<F&, const Json&>::value_type;
    if (!value.is_array()) return std::unexpected(invalid_type(value, expected));
    std::vector<T> out;
    out.reserve(value.size());
    for (const Json& element : value) {
        auto r = read_element(element);
        if (!r) return std::unexpected(std::move(r.error()));
        out.push_back(std::move(*r));
    }
    return out;
}

template <class T>
Status read_into(const Json& value, std::vector<T>& out) {
    return assign(out, read_seq(value, [](const Json& element) -> std::expected<T, Error> {
                      T item{};
                      if (auto r = read_into(element, item); !r)
                          return std::unexpected(std::move(r.error()));
                      return item;
                  }));
}

// An object whose members `visit` (std::string_view name, const Json& value) -> Status sees in
// document order. Not an object: invalid type, `expected`.
template <class F>
[[nodiscard]] Status read_map(const Json& value, F&& visit,
                              std::string_view expected = EXPECT_MAP) {
    if (!value.is_object()) return std::unexpected(invalid_type(value, expected));
    for (const auto& [name, member] : value.items()) {
        if (auto r = visit(std::string_view(name), member); !r) return r;
    }
    return {};
}

// A fixed-length array (a tuple, a tuple struct): `read_element` (std::size_t index,
// const Json& element) -> Status reads elements 0..count-1 in order.
//   not an array: invalid type, `expected`;
//   fewer elements: invalid length {index of the first missing one}, `length_expected`;
//   more elements: invalid length {array length}, "fewer elements in array" (after the
//   elements were read, so a bad element is reported first).
template <class F>
[[nodiscard]] Status read_tuple(const Json& value, std::size_t count, std::string_view expected,
                                std::string_view length_expected, F&& read_element) {
    if (!value.is_array()) return std::unexpected(invalid_type(value, expected));
    for (std::size_t i = 0; i < count; ++i) {
        if (i >= value.size()) return std::unexpected(invalid_length(i, length_expected));
        if (auto r = read_element(i, value[i]); !r) return r;
    }
    if (value.size() > count)
        return std::unexpected(invalid_length(value.size(), EXPECT_FEWER_ELEMENTS));
    return {};
}

// --- Enums -----------------------------------------------------------------------------------

// An externally tagged variant: "Name", or an object with the single member Name whose value is
// the variant's content.
struct Variant {
    std::size_t index = 0;          // position of the name in the list given
    std::string_view name;          // points into the list given
    const Json* content = nullptr;  // the member's value (points into the value read); null
                                    // when given as a plain string
};

// Fails with: invalid value map, "map with a single key" (object of 0 or 2+ members);
// invalid type, "string or map" (other kinds); unknown variant `x`, expected {names}.
[[nodiscard]] std::expected<Variant, Error> read_variant(const Json& value,
                                                         std::span<const std::string_view> names);

// A variant without content: given as a string, or with the content null
// (else "invalid type: {found}, expected unit").
[[nodiscard]] Status read_unit_content(const Variant& variant);

// A variant with one value of content: given as a plain string it fails with
// "invalid type: unit variant, expected newtype variant".
[[nodiscard]] std::expected<const Json*, Error> read_newtype_content(const Variant& variant);

// An enum whose variants carry no content, listed in enumerator order.
template <class E>
[[nodiscard]] std::expected<E, Error> read_unit_enum(const Json& value,
                                                     std::span<const std::string_view> names) {
    auto v = read_variant(value, names);
    if (!v) return std::unexpected(std::move(v.error()));
    if (auto r = read_unit_content(*v); !r) return std::unexpected(std::move(r.error()));
    return static_cast<E>(v->index);
}

// An internally tagged enum: an object whose member `tag` names the variant.
// Fails with: invalid type, `expected` (not an object); missing field `{tag}`; invalid type,
// "variant identifier" (tag not a string). The name is returned as written.
[[nodiscard]] std::expected<std::string_view, Error> read_tag_name(const Json& value,
                                                                   std::string_view tag,
                                                                   std::string_view expected);
// Same, and the name must be one of `names` (unknown variant otherwise); gives its index.
[[nodiscard]] std::expected<std::size_t, Error> read_tag(const Json& value, std::string_view tag,
                                                         std::span<const std::string_view> names,
                                                         std::string_view expected);

// Index of `name` in `names`, or none.
[[nodiscard]] std::optional<std::size_t> find_name(std::span<const std::string_view> names,
                                                   std::string_view name);

// --- Records ---------------------------------------------------------------------------------

enum class Absent : std::uint8_t {
    required,        // object: missing field `x`; array: invalid length
    keep_default,    // object and array: the record's default stays
    none_in_object,  // object: the default stays (an optional); array: required
};

template <class Record>
using FieldRead = Status (*)(const Json& value, Record& record);

template <class Record>
struct Field {
    std::string_view name;
    Absent absent = Absent::required;
    FieldRead<Record> read = nullptr;
};

enum class UnknownMembers : std::uint8_t {
    skip,    // whatever they hold
    refuse,  // unknown field `x`, expected {field names}
};

enum class RecordForms : std::uint8_t {
    object_or_array,  // an array gives the fields in declared order
    object_only,      // anything but an object: invalid type, `expected`
};

template <class Record>
struct RecordSpec {
    std::string_view expected;  // "struct HotkeyScheme"; the array form's length text adds
                                // " with {n} elements" (" with 1 element")
    std::span<const Field<Record>> fields;
    UnknownMembers unknown = UnknownMembers::skip;
    RecordForms forms = RecordForms::object_or_array;
};

namespace detail {
// "{expected} with {n} element(s)"
[[nodiscard]] std::string with_elements(std::string_view expected, std::size_t count);
}  // namespace detail

// Object form: members in document order; a field's reader runs when its member is met, so the
// first bad member gives the error; a field met twice is "duplicate field `x`"; after the last
// member the first absent required field (declared order) is "missing field `x`".
// Array form: elements are the fields in declared order (see Absent); extra elements are
// "invalid length {n}, expected fewer elements in array".
// Any other kind: invalid type, `spec.expected`.
template <class Record>
[[nodiscard]] std::expected<Record, Error> read_record(const Json& value,
                                                       const RecordSpec<Record>& spec) {
    Record record{};
    const auto& fields = spec.fields;
    if (value.is_object()) {
        // Records have few fields; a bit per field is plenty and allocates nothing.
        std::vector<bool> seen(fields.size(), false);
        for (const auto& [name, member] : value.items()) {
            std::size_t i = 0;
            while (i < fields.size() && fields[i].name != name) ++i;
            if (i == fields.size()) {
                if (spec.unknown == UnknownMembers::refuse) {
                    std::vector<std::string_view> names;
                    names.reserve(fields.size());
                    for (const auto& f : fields) names.push_back(f.name);
                    return std::unexpected(unknown_field(name, names));
                }
                continue;
            }
            if (seen[i]) return std::unexpected(duplicate_field(fields[i].name));
            seen[i] = true;
            if (auto r = fields[i].read(member, record); !r)
                return std::unexpected(std::move(r.error()));
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (!seen[i] && fields[i].absent == Absent::required)
                return std::unexpected(missing_field(fields[i].name));
        }
        return record;
    }
    if (value.is_array() && spec.forms == RecordForms::object_or_array) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i < value.size()) {
                if (auto r = fields[i].read(value[i], record); !r)
                    return std::unexpected(std::move(r.error()));
            } else if (fields[i].absent != Absent::keep_default) {
                return std::unexpected(
                    invalid_length(i, detail::with_elements(spec.expected, fields.size())));
            }
        }
        if (value.size() > fields.size())
            return std::unexpected(invalid_length(value.size(), EXPECT_FEWER_ELEMENTS));
        return record;
    }
    return std::unexpected(invalid_type(value, spec.expected));
}

}  // namespace velto_lib::json
