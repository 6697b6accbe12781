#include "velto-engine/settings/user_settings.hpp"

#include <array>

#include "velto-lib/json/json_reader.hpp"
#include "velto-lib/scheme/key_scheme_reader.hpp"

namespace velto_engine::settings {
namespace {

namespace json = velto_lib::json;
using json::Absent;
using json::Status;

// --- values of one field ---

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
    return v ? Json(*v) : Json(nullptr);
}
Json write_value(const std::vector<std::string>& v) {
    Json list = Json::array();
    for (const std::string& s : v) list.push_back(s);
    return list;
}
Json write_value(const std::vector<HotkeyScheme>& v) {
    return velto_lib::scheme::hotkey_scheme_list_to_value(v);
}

// --- one table per section: key, member, what its absence means ---

template <class S>
struct SettingField {
    std::string_view key;
    Absent absent = Absent::required;
    json::FieldRead<S> read = nullptr;
    Json (*write)(const S&) = nullptr;
};

template <auto Member>
struct MemberOf;
template <class S, class T, T S::*M>
struct MemberOf<M> {
    using Section = S;
};

template <auto Member>
constexpr SettingField<typename MemberOf<Member>::Section> field(std::string_view key,
                                                                 Absent absent = Absent::required) {
    using S = typename MemberOf<Member>::Section;
    return {key, absent, [](const Json& v, S& s) -> Status { return read_value(v, s.*Member); },
            [](const S& s) -> Json { return write_value(s.*Member); }};
}

// The two version texts may be absent from an object only; in the array form they are required
// like every other field.
constexpr SettingField<MetaSettings> META_FIELDS[] = {
    field<&MetaSettings::host_app_version_first_launch>("host_app_version_first_launch",
                                                        Absent::none_in_object),
    field<&MetaSettings::host_app_version_last_launch>("host_app_version_last_launch",
                                                       Absent::none_in_object),
    field<&MetaSettings::time_first_launch>("time_first_launch"),
    field<&MetaSettings::time_last_launch>("time_last_launch"),
    field<&MetaSettings::launched_times>("launched_times"),
    field<&MetaSettings::is_develop_mode>("is_develop_mode"),
    field<&MetaSettings::latest_crash_report_get_on_app_launch>(
        "latest_crash_report_get_on_app_launch"),
    field<&MetaSettings::latest_crash_report_get_on_feedback_send>(
        "latest_crash_report_get_on_feedback_send"),
};

constexpr SettingField<GeneralSettings> GENERAL_FIELDS[] = {
    field<&GeneralSettings::is_start_at_login>("is_start_at_login"),
    field<&GeneralSettings::is_allow_send_usage>("is_allow_send_usage"),
    field<&GeneralSettings::is_check_beta_update>("is_check_beta_update"),
    field<&GeneralSettings::is_auto_check_updates>("is_auto_check_updates"),
    field<&GeneralSettings::is_auto_send_crash_report_in_silent>(
        "is_auto_send_crash_report_in_silent"),
};

constexpr SettingField<FeedbackSettings> FEEDBACK_FIELDS[] = {
    field<&FeedbackSettings::username>("username"),
    field<&FeedbackSettings::email>("email"),
};

// built_in_key_schemes is written (section_to_value) but never read.
constexpr SettingField<HotkeySettings> HOTKEY_FIELDS[] = {
    field<&HotkeySettings::active_key_scheme_names>("active_key_scheme_names",
                                                    Absent::keep_default),
    field<&HotkeySettings::custom_key_schemes>("custom_key_schemes"),
};

constexpr SettingField<WindowBindingSettings> WINDOW_BINDING_FIELDS[] = {
    field<&WindowBindingSettings::is_launch_app_without_confirmation>(
        "is_launch_app_without_confirmation"),
};

constexpr SettingField<ClipboardSettings> CLIPBOARD_FIELDS[] = {
    field<&ClipboardSettings::max_history_size>("max_history_size"),
    field<&ClipboardSettings::thumbnail_width>("thumbnail_width"),
    field<&ClipboardSettings::thumbnail_height>("thumbnail_height"),
};

constexpr SettingField<CheatSheetSettings> CHEAT_SHEET_FIELDS[] = {
    field<&CheatSheetSettings::is_window_pined>("is_window_pined"),
    field<&CheatSheetSettings::is_close_on_caps_up>("is_close_on_caps_up"),
    field<&CheatSheetSettings::hidden_grounps>("hidden_grounps"),
};

constexpr SettingField<HudSettings> HUD_FIELDS[] = {
    field<&HudSettings::sequence_trace_show_menu>("sequence_trace_show_menu"),
};

template <class S>
constexpr const auto& table();
template <>
constexpr const auto& table<MetaSettings>() {
    return META_FIELDS;
}
template <>
constexpr const auto& table<GeneralSettings>() {
    return GENERAL_FIELDS;
}
template <>
constexpr const auto& table<FeedbackSettings>() {
    return FEEDBACK_FIELDS;
}
template <>
constexpr const auto& table<HotkeySettings>() {
    return HOTKEY_FIELDS;
}
template <>
constexpr const auto& table<WindowBindingSettings>() {
    return WINDOW_BINDING_FIELDS;
}
template <>
constexpr const auto& table<ClipboardSettings>() {
    return CLIPBOARD_FIELDS;
}
template <>
constexpr const auto& table<CheatSheetSettings>() {
    return CHEAT_SHEET_FIELDS;
}
template <>
constexpr const auto& table<HudSettings>() {
    return HUD_FIELDS;
}

// The reader's view of a section table.
template <class S, std::size_t N>
constexpr std::array<json::Field<S>, N> read_fields(const SettingField<S> (&fields)[N]) {
    std::array<json::Field<S>, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = {fields[i].key, fields[i].absent, fields[i].read};
    return out;
}

template <class S>
constexpr auto READ_FIELDS = read_fields(table<S>());

// --- the whole record ---

template <class S>
Status read_member(const Json& v, S& out) {
    return json::assign(out, read_section<S>(v));
}

constexpr json::Field<UserSettings> USER_SETTINGS_FIELDS[] = {
    {"meta", Absent::keep_default,
     [](const Json& v, UserSettings& u) { return read_member(v, u.meta); }},
    {"general", Absent::keep_default,
     [](const Json& v, UserSettings& u) { return read_member(v, u.general); }},
    {"feedback", Absent::keep_default,
     [](const Json& v, UserSettings& u) { return read_member(v, u.feedback); }},
    {"hotkey", Absent::keep_default,
     [](const Json& v, UserSettings& u) { return read_member(v, u.hotkey); }},
    {"window_binding", Absent::keep_default,
     [](const Json& v, UserSettings& u) { return read_member(v, u.window_binding); }},
    {"clipboard", Absent::keep_default,
     [](const Json& v, UserSettings& u) { return read_member(v, u.clipboard); }},
    {"cheat_sheet", Absent::keep_default,
     [](const Json& v, UserSettings& u) { return read_member(v, u.cheat_sheet); }},
    {"hud", Absent::keep_default,
     [](const Json& v, UserSettings& u) { return read_member(v, u.hud); }},
};

}  // namespace

template <class S>
Json section_to_value(const S& section) {
    Json value = Json::object();
    for (const auto& f : table<S>()) value[std::string(f.key)] = f.write(section);
    if constexpr (std::is_same_v<S, HotkeySettings>)
        value["built_in_key_schemes"] = write_value(section.built_in_key_schemes);
    return value;
}

template <class S>
std::expected<S, Error> read_section(const Json& value) {
    return json::read_record<S>(value, {SectionInfo<S>::expected, READ_FIELDS<S>});
}

#define VELTO_SECTION(Type)                            \
    template Json section_to_value<Type>(const Type&); \
    template std::expected<Type, Error> read_section<Type>(const Json&);
VELTO_FOR_EACH_SETTINGS_SECTION(VELTO_SECTION)
#undef VELTO_SECTION

Json user_settings_to_value(const UserSettings& settings) {
    Json value = Json::object();
    for_each_section(settings, [&]<class S>(const S& section) {
        value[std::string(SectionInfo<S>::field)] = section_to_value(section);
    });
    return value;
}

std::expected<UserSettings, Error> read_user_settings(const Json& value) {
    return json::read_record<UserSettings>(value, {"struct UserSettings", USER_SETTINGS_FIELDS});
}

}  // namespace velto_engine::settings

fmt::format_context::iterator fmt::formatter<velto_engine::settings::UserSettings>::format(
    const velto_engine::settings::UserSettings& settings, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(
        velto_lib::scheme::compact_text(velto_engine::settings::user_settings_to_value(settings)),
        ctx);
}
