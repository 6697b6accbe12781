/*
 * Turns an already parsed Json tree into plain C++ values, passing each failure back as an Error
 * instead of throwing it. Text enters through parse_for_reading, which keeps repeated members; the
 * scalar readers then check a value's kind before extracting it, and the read_into overloads route
 * their results through assign. Where a Json value is stored as it is, merged collapses the
 * repeats first. Enum readers look a name up in a caller's list and hand back its position, with
 * pointers or views into the tree, so the tree must outlive those results.
 */
#include "velto-lib/json/json_reader.hpp"

#include <fmt/format.h>

#include <limits>
#include <unordered_map>

#include "velto-lib/json/json_parser.hpp"

namespace velto_lib::json {

// The offset, line and column of a syntax error survive only inside the message text, since Error
// receives nothing else.
std::expected<Json, Error> parse_for_reading(std::string_view text) {
    auto value = parse(text, {.syntax = Syntax::strict, .duplicates = DuplicateMembers::keep});
    if (!value) return std::unexpected(Error(value.error().text()));
    return std::move(*value);
}

namespace {

// Checks an object's own names before descending, and stops at the first repeat at any depth. The
// set holds views of the names, which is sound because the value isn't changed meanwhile.
bool has_repeated_member(const Json& value) {
    if (value.is_array()) {
        for (const Json& element : value)
            if (has_repeated_member(element)) return true;
        return false;
    }
    if (!value.is_object()) return false;
    const auto& members = value.get_ref<const Json::object_t&>();
    // An object of zero or one member can't repeat a name, so no hash table is built for it.
    if (members.size() > 1) {
        std::unordered_map<std::string_view, bool> names;
        names.reserve(members.size());
        for (const auto& [name, member] : members)
            if (!names.try_emplace(name, true).second) return true;
    }
    for (const auto& [name, member] : members)
        if (has_repeated_member(member)) return true;
    return false;
}

// Rebuilds the tree with one member per name. For {"a":1,"b":2,"a":3} the index maps a to 0 and b
// to 1; the second a finds 0 and overwrites that slot, giving {"a":3,"b":2}.
Json merged_copy(const Json& value) {
    if (value.is_array()) {
        Json out(Json::value_t::array);
        auto& items = out.get_ref<Json::array_t&>();
        items.reserve(value.size());
        for (const Json& element : value) items.push_back(merged_copy(element));
        return out;
    }
    if (!value.is_object()) return value;
    Json out(Json::value_t::object);
    // Appends go straight to the underlying sequence; the index below is what keeps names unique.
    // Its keys view the names in the source value, so they stay valid when this list reallocates.
    auto& list = static_cast<Json::object_t::Container&>(out.get_ref<Json::object_t&>());
    std::unordered_map<std::string_view, std::size_t> index;
    for (const auto& [name, member] : value.get_ref<const Json::object_t&>()) {
        // The size is taken before the append, so it is the position a new member is about to get.
        auto [it, fresh] = index.try_emplace(name, list.size());
        if (fresh) {
            list.emplace_back(name, merged_copy(member));
        } else {
            list[it->second].second = merged_copy(member);
        }
    }
    return out;
}

// serde reads every integer kind the same way: the wrong kind is an invalid type, an integer
// outside the target's range an invalid value.
template <class T>
std::expected<T, Error> read_integer(const Json& value, std::string_view expected) {
    // Must come before the signed test, because is_number_integer() is also true for unsigned
    // numbers, and a value above the signed 64-bit maximum would change when fetched as
    // std::int64_t. For a 32-bit unsigned target, 4294967295 passes and 4294967296 is an invalid
    // value.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v <= static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return static_cast<T>(v);
        return std::unexpected(invalid_value(value, expected));
    }
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        if constexpr (std::is_signed_v<T>) {
            if (v >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
                v <= static_cast<std::int64_t>(std::numeric_limits<T>::max()))
                return static_cast<T>(v);
        } else {
            // The sign is tested before the cast: -1 converted to std::uint64_t is
            // 18446744073709551615, which would pass the upper bound of a 64-bit target.
            if (v >= 0 && static_cast<std::uint64_t>(v) <= std::numeric_limits<T>::max())
                return static_cast<T>(v);
        }
        return std::unexpected(invalid_value(value, expected));
    }
    // Floats end here too, even whole ones: 1.0 is an invalid type for an integer reader, not a
    // rounded 1.
    return std::unexpected(invalid_type(value, expected));
}

}  // namespace

// Looks for a repeat first, so a tree without one is copied directly and no index is built for its
// objects.
Json merged(const Json& value) {
    if (!has_repeated_member(value)) return value;
    return merged_copy(value);
}

std::expected<std::string, Error> read_string(const Json& value, std::string_view expected) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, expected));
    return value.get_ref<const std::string&>();
}

std::expected<bool, Error> read_bool(const Json& value, std::string_view expected) {
    if (!value.is_boolean()) return std::unexpected(invalid_type(value, expected));
    return value.get<bool>();
}

std::expected<std::uint64_t, Error> read_u64(const Json& value, std::string_view expected) {
    return read_integer<std::uint64_t>(value, expected);
}
std::expected<std::uint32_t, Error> read_u32(const Json& value, std::string_view expected) {
    return read_integer<std::uint32_t>(value, expected);
}
std::expected<std::int64_t, Error> read_i64(const Json& value, std::string_view expected) {
    return read_integer<std::int64_t>(value, expected);
}

std::expected<double, Error> read_f64(const Json& value, std::string_view expected) {
    if (!value.is_number()) return std::unexpected(invalid_type(value, expected));
    // An integer beyond 53 bits of precision is rounded: 9007199254740993 reads as
    // 9007199254740992.
    return value.get<double>();
}

Status read_unit(const Json& value, std::string_view expected) {
    if (!value.is_null()) return std::unexpected(invalid_type(value, expected));
    return {};
}

// In this and the scalar overloads below, assign writes to `out` only on success, so a failed read
// leaves the earlier value in place.
Status read_into(const Json& value, std::string& out) {
    return assign(out, read_string(value));
}
Status read_into(const Json& value, bool& out) {
    return assign(out, read_bool(value));
}
Status read_into(const Json& value, std::uint64_t& out) {
    return assign(out, read_u64(value));
}
Status read_into(const Json& value, std::uint32_t& out) {
    return assign(out, read_u32(value));
}
Status read_into(const Json& value, std::int64_t& out) {
    return assign(out, read_i64(value));
}
Status read_into(const Json& value, double& out) {
    return assign(out, read_f64(value));
}

// Accepts every kind, so it can't report an error. Merging here keeps repeats from reaching a
// stored value, where lookups by name would see the first occurrence instead of the last.
Status read_into(const Json& value, Json& out) {
    out = merged(value);
    return {};
}

// A linear, case-sensitive search that returns the first match. read_unit_enum casts the resulting
// index to the enumerator, so reordering a name list changes which enumerator is read.
std::optional<std::size_t> find_name(std::span<const std::string_view> names,
                                     std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return i;
    return std::nullopt;
}

std::expected<Variant, Error> read_variant(const Json& value,
                                           std::span<const std::string_view> names) {
    std::string_view name;
    const Json* content = nullptr;
    if (value.is_string()) {
        name = value.get_ref<const std::string&>();
    } else if (value.is_object()) {
        // The size counts repeats as well, so {"A":1,"A":2} from parse_for_reading is refused
        // here. Past this check begin() is certain to point at a member.
        if (value.size() != 1)
            return std::unexpected(invalid_value(value, "map with a single key"));
        const auto& member = *value.get_ref<const Json::object_t&>().begin();
        name = member.first;
        content = &member.second;
    } else {
        return std::unexpected(invalid_type(value, "string or map"));
    }
    const auto index = find_name(names, name);
    if (!index) return std::unexpected(unknown_variant(name, names));
    // The name is taken from the list rather than from the value, so it stays valid after the
    // value is gone; `content` doesn't.
    return Variant{*index, names[*index], content};
}

Status read_unit_content(const Variant& variant) {
    // A null pointer means the plain string form. The form {"A":null} has a non-null pointer to a
    // JSON null, which read_unit accepts, so both spellings pass.
    if (variant.content == nullptr) return {};
    return read_unit(*variant.content);
}

// Only the string form is refused; a content of JSON null is returned for the caller's reader to
// judge.
std::expected<const Json*, Error> read_newtype_content(const Variant& variant) {
    if (variant.content == nullptr)
        return std::unexpected(invalid_type_found(FOUND_UNIT_VARIANT, "newtype variant"));
    return variant.content;
}

// The returned view points into the string held by `value`, so it must not be used after that
// value is changed or destroyed. If the tag is repeated, the first occurrence decides.
std::expected<std::string_view, Error> read_tag_name(const Json& value, std::string_view tag,
                                                     std::string_view expected) {
    if (!value.is_object()) return std::unexpected(invalid_type(value, expected));
    const auto it = value.find(tag);
    if (it == value.end()) return std::unexpected(missing_field(tag));
    if (!it->is_string()) return std::unexpected(invalid_type(*it, "variant identifier"));
    return std::string_view(it->get_ref<const std::string&>());
}

std::expected<std::size_t, Error> read_tag(const Json& value, std::string_view tag,
                                           std::span<const std::string_view> names,
                                           std::string_view expected) {
    // Shape errors from read_tag_name pass through unchanged; the name is compared with the list
    // only once it is known to be a string.
    auto name = read_tag_name(value, tag, expected);
    if (!name) return std::unexpected(std::move(name.error()));
    const auto index = find_name(names, *name);
    if (!index) return std::unexpected(unknown_variant(*name, names));
    return *index;
}

namespace detail {

// Only a count of 1 takes the singular, so 0 gives "with 0 elements". read_record passes the full
// number of fields, not the number missing.
std::string with_elements(std::string_view expected, std::size_t count) {
    return fmt::format("{} with {} element{}", expected, count, count == 1 ? "" : "s");
}

}  // namespace detail

}  // namespace velto_lib::json
