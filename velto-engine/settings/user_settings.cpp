/*
 * Converts the whole UserSettings record to and from JSON, guided by the section descriptions.
 * Reading goes from read_user_settings through the USER_SETTINGS_FIELDS table to
 * read_section_member, then to the section's own fields and the read_value overload for each
 * field's type. Writing visits the same sections through section_to_value and write_value, and the
 * log formatter reuses that path.
 */
#include "velto-engine/settings/user_settings.hpp"

#include <utility>

#include "velto-lib/scheme/key_scheme_reader.hpp"

namespace velto_engine::settings {

namespace json = velto_lib::json;
using json::Status;

namespace detail {

// `field` picks these overloads by member type, so a setting of a new type needs both a read_value
// and a write_value.
Status read_value(const Json& v, std::string& out) {
    return json::read_into(v, out);
}
Status read_value(const Json& v, bool& out) {
    return json::read_into(v, out);
}
Status read_value(const Json& v, std::uint64_t& out) {
    return json::read_into(v, out);
}
Status read_value(const Json& v, std::uint32_t& out) {
    return json::read_into(v, out);
}
Status read_value(const Json& v, std::optional<std::string>& out) {
    return json::read_into(v, out);
}
Status read_value(const Json& v, std::vector<std::string>& out) {
    return json::read_into(v, out);
}
Status read_value(const Json& v, std::vector<HotkeyScheme>& out) {
    return json::assign(out, velto_lib::scheme::read_hotkey_scheme_list(v));
}

Json write_value(const std::string& v) {
    return v;
}
Json write_value(bool v) {
    return v;
}
Json write_value(std::uint64_t v) {
    return v;
}
Json write_value(std::uint32_t v) {
    return v;
}
Json write_value(const std::optional<std::string>& v) {
    // An empty optional is written as null, so its key stays in the object.
    return v ? Json(*v) : Json(nullptr);
}
Json write_value(const std::vector<std::string>& v) {
    // Starting from an explicit array makes an empty list come out as [] instead of null.
    Json list = Json::array();
    for (const std::string& s : v) list.push_back(s);
    return list;
}
Json write_value(const std::vector<HotkeyScheme>& v) {
    return velto_lib::scheme::hotkey_scheme_list_to_value(v);
}

}  // namespace detail

namespace {

// Each section of the whole record, read under its name; an absent one keeps its defaults.
template <std::size_t I>
Status read_section_member(const Json& v, UserSettings& settings) {
    // `I` selects the member pointer in SECTIONS, and the section type follows from it; each
    // instance is thus a plain function whose address fits a table row.
    auto& section = settings.*std::get<I>(SECTIONS);
    return json::assign(section, read_section<std::remove_reference_t<decltype(section)>>(v));
}

// Expands to one row per index, from "meta" at 0 to "hud" at 7. `.*` yields a reference, which has
// to be stripped to find the SectionDescription.
template <std::size_t... I>
constexpr std::array<json::Field<UserSettings>, SECTION_COUNT> record_fields(
    std::index_sequence<I...>) {
    return {{{SectionDescription<std::remove_reference_t<decltype(std::declval<UserSettings&>().*
                                                                  std::get<I>(SECTIONS))>>::name,
              json::Absent::keep_default, &read_section_member<I>}...}};
}

// Built at compile time from SECTIONS, so a section added there is read without a change here.
constexpr auto USER_SETTINGS_FIELDS = record_fields(std::make_index_sequence<SECTION_COUNT>());

}  // namespace

Json user_settings_to_value(const UserSettings& settings) {
    Json value = Json::object();
    for_each_section(settings, [&]<class S>(const S& section) {
        value[std::string(SectionDescription<S>::name)] = section_to_value(section);
    });
    return value;
}

std::expected<UserSettings, Error> read_user_settings(const Json& value) {
    return json::read_record<UserSettings>(value, {"struct UserSettings", USER_SETTINGS_FIELDS});
}

}  // namespace velto_engine::settings

// Delegating to the string_view formatter lets width and alignment work as for text; the temporary
// text lives until the call returns.
fmt::format_context::iterator fmt::formatter<velto_engine::settings::UserSettings>::format(
    const velto_engine::settings::UserSettings& settings, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(
        velto_lib::scheme::compact_text(velto_engine::settings::user_settings_to_value(settings)),
        ctx);
}
