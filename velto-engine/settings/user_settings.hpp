// user_settings.hpp -- the user's preferences: eight sections, each stored as one JSON text under
// a key of its own, and the whole record that the UI program reads and writes. Plain values,
// any thread; the live copy sits behind LiveSettings (live_settings.hpp).
#pragma once

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "velto-lib/error/error.hpp"
#include "velto-lib/json/json.hpp"
#include "velto-lib/json/json_reader.hpp"
#include "velto-lib/scheme/built_in_key_scheme.hpp"
#include "velto-lib/scheme/key_scheme.hpp"

namespace velto_engine::settings {

using velto_lib::Error;
using velto_lib::json::Json;
using velto_lib::scheme::HotkeyScheme;

// Each section is described once, right below its struct: its member in the whole record, its
// store key, the reader's name for it and its fields (key, member, what its absence means).
// Defaults are the member initialisers. The readers, the writers, the whole record and the store
// all go by these descriptions: a new field is its member and its row.

namespace detail {
// One field's value by its type (user_settings.cpp).
[[nodiscard]] velto_lib::json::Status read_value(const Json& v, std::string& out);
[[nodiscard]] velto_lib::json::Status read_value(const Json& v, bool& out);
[[nodiscard]] velto_lib::json::Status read_value(const Json& v, std::uint64_t& out);
[[nodiscard]] velto_lib::json::Status read_value(const Json& v, std::uint32_t& out);
[[nodiscard]] velto_lib::json::Status read_value(const Json& v, std::optional<std::string>& out);
[[nodiscard]] velto_lib::json::Status read_value(const Json& v, std::vector<std::string>& out);
[[nodiscard]] velto_lib::json::Status read_value(const Json& v, std::vector<HotkeyScheme>& out);
[[nodiscard]] Json write_value(const std::string& v);
[[nodiscard]] Json write_value(bool v);
[[nodiscard]] Json write_value(std::uint64_t v);
[[nodiscard]] Json write_value(std::uint32_t v);
[[nodiscard]] Json write_value(const std::optional<std::string>& v);
[[nodiscard]] Json write_value(const std::vector<std::string>& v);
[[nodiscard]] Json write_value(const std::vector<HotkeyScheme>& v);

template <auto Member>
struct MemberOf;
template <class S, class T, T S::*M>
struct MemberOf<M> {
    using Section = S;
};
}  // namespace detail

template <class Section>
struct SettingField {
    std::string_view key;
    velto_lib::json::Absent absent = velto_lib::json::Absent::required;
    velto_lib::json::FieldRead<Section> read = nullptr;
    Json (*write)(const Section&) = nullptr;
    bool is_read = true;  // false: written, never taken from a text
};

template <auto Member>
constexpr SettingField<typename detail::MemberOf<Member>::Section> field(
    std::string_view key, velto_lib::json::Absent absent = velto_lib::json::Absent::required) {
    using S = typename detail::MemberOf<Member>::Section;
    return {key, absent,
            [](const Json& v, S& s) -> velto_lib::json::Status {
                return detail::read_value(v, s.*Member);
            },
            [](const S& s) -> Json { return detail::write_value(s.*Member); }};
}

// A field the writer writes and the reader never takes from a text.
template <auto Member>
constexpr SettingField<typename detail::MemberOf<Member>::Section> written_field(
    std::string_view key) {
    auto f = field<Member>(key);
    f.is_read = false;
    return f;
}

// Specialised below each section's struct with: name (its member in the whole record),
// store_key, expected (the reader's name for it) and fields (in written order).
template <class Section>
struct SectionDescription;

using velto_lib::json::Absent;

struct MetaSettings {  // the launch history
    std::optional<std::string> host_app_version_first_launch;
    std::optional<std::string> host_app_version_last_launch;
    std::string time_first_launch;  // RFC 3339, UTC
    std::string time_last_launch;
    std::uint64_t launched_times = 0;
    bool is_develop_mode = false;
    std::string latest_crash_report_get_on_app_launch;
    std::string latest_crash_report_get_on_feedback_send;
    friend bool operator==(const MetaSettings&, const MetaSettings&) = default;
};
template <>
struct SectionDescription<MetaSettings> {
    static constexpr std::string_view name = "meta";
    static constexpr std::string_view store_key = "_meta_settings";
    static constexpr std::string_view expected = "struct MetaSettings";
    // The two version texts may be absent from an object only; in the array form they are
    // required like every other field.
    static constexpr SettingField<MetaSettings> fields[] = {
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
};

struct GeneralSettings {
    bool is_start_at_login = false;
    bool is_allow_send_usage = true;
    bool is_check_beta_update = false;
    bool is_auto_check_updates = false;
    bool is_auto_send_crash_report_in_silent = false;
    friend bool operator==(const GeneralSettings&, const GeneralSettings&) = default;
};
template <>
struct SectionDescription<GeneralSettings> {
    static constexpr std::string_view name = "general";
    static constexpr std::string_view store_key = "_general_settings";
    static constexpr std::string_view expected = "struct GeneralSettings";
    static constexpr SettingField<GeneralSettings> fields[] = {
        field<&GeneralSettings::is_start_at_login>("is_start_at_login"),
        field<&GeneralSettings::is_allow_send_usage>("is_allow_send_usage"),
        field<&GeneralSettings::is_check_beta_update>("is_check_beta_update"),
        field<&GeneralSettings::is_auto_check_updates>("is_auto_check_updates"),
        field<&GeneralSettings::is_auto_send_crash_report_in_silent>(
            "is_auto_send_crash_report_in_silent"),
    };
};

struct FeedbackSettings {
    std::string username;
    std::string email;
    friend bool operator==(const FeedbackSettings&, const FeedbackSettings&) = default;
};
template <>
struct SectionDescription<FeedbackSettings> {
    static constexpr std::string_view name = "feedback";
    static constexpr std::string_view store_key = "_feedback_settings";
    static constexpr std::string_view expected = "struct FeedbackSettings";
    static constexpr SettingField<FeedbackSettings> fields[] = {
        field<&FeedbackSettings::username>("username"),
        field<&FeedbackSettings::email>("email"),
    };
};

struct HotkeySettings {
    std::vector<std::string> active_key_scheme_names = {
        std::string(velto_lib::scheme::WINDOWS_SCHEME_NAME_ID)};
    std::vector<HotkeyScheme> custom_key_schemes;
    // Always the program's own list: never taken from a stored or received text.
    std::vector<HotkeyScheme> built_in_key_schemes = velto_lib::scheme::built_in_key_schemes();
    friend bool operator==(const HotkeySettings&, const HotkeySettings&) = default;
};
template <>
struct SectionDescription<HotkeySettings> {
    static constexpr std::string_view name = "hotkey";
    static constexpr std::string_view store_key = "_hotkey_settings";
    static constexpr std::string_view expected = "struct HotkeySettings";
    static constexpr SettingField<HotkeySettings> fields[] = {
        field<&HotkeySettings::active_key_scheme_names>("active_key_scheme_names",
                                                        Absent::keep_default),
        field<&HotkeySettings::custom_key_schemes>("custom_key_schemes"),
        written_field<&HotkeySettings::built_in_key_schemes>("built_in_key_schemes"),
    };
};

struct WindowBindingSettings {
    bool is_launch_app_without_confirmation = false;
    friend bool operator==(const WindowBindingSettings&, const WindowBindingSettings&) = default;
};
template <>
struct SectionDescription<WindowBindingSettings> {
    static constexpr std::string_view name = "window_binding";
    static constexpr std::string_view store_key = "_window_binding_settings";
    static constexpr std::string_view expected = "struct WindowBindingSettings";
    static constexpr SettingField<WindowBindingSettings> fields[] = {
        field<&WindowBindingSettings::is_launch_app_without_confirmation>(
            "is_launch_app_without_confirmation"),
    };
};

struct ClipboardSettings {
    std::uint32_t max_history_size = 10;
    std::uint32_t thumbnail_width = 100;
    std::uint32_t thumbnail_height = 32;
    friend bool operator==(const ClipboardSettings&, const ClipboardSettings&) = default;
};
template <>
struct SectionDescription<ClipboardSettings> {
    static constexpr std::string_view name = "clipboard";
    static constexpr std::string_view store_key = "_clipboard_settings";
    static constexpr std::string_view expected = "struct ClipboardSettings";
    static constexpr SettingField<ClipboardSettings> fields[] = {
        field<&ClipboardSettings::max_history_size>("max_history_size"),
        field<&ClipboardSettings::thumbnail_width>("thumbnail_width"),
        field<&ClipboardSettings::thumbnail_height>("thumbnail_height"),
    };
};

// The stored keys are spelled is_window_pined and hidden_grounps; the UI program uses the same.
struct CheatSheetSettings {
    bool is_window_pined = true;
    bool is_close_on_caps_up = true;
    std::vector<std::string> hidden_grounps;
    friend bool operator==(const CheatSheetSettings&, const CheatSheetSettings&) = default;
};
template <>
struct SectionDescription<CheatSheetSettings> {
    static constexpr std::string_view name = "cheat_sheet";
    static constexpr std::string_view store_key = "_cheat_sheet_settings";
    static constexpr std::string_view expected = "struct CheatSheetSettings";
    static constexpr SettingField<CheatSheetSettings> fields[] = {
        field<&CheatSheetSettings::is_window_pined>("is_window_pined"),
        field<&CheatSheetSettings::is_close_on_caps_up>("is_close_on_caps_up"),
        field<&CheatSheetSettings::hidden_grounps>("hidden_grounps"),
    };
};

struct HudSettings {
    bool sequence_trace_show_menu = true;  // mirrored into SEQUENCE_TRACE_SHOW_MENU
    friend bool operator==(const HudSettings&, const HudSettings&) = default;
};
template <>
struct SectionDescription<HudSettings> {
    static constexpr std::string_view name = "hud";
    static constexpr std::string_view store_key = "_hud_settings";
    static constexpr std::string_view expected = "struct HudSettings";
    static constexpr SettingField<HudSettings> fields[] = {
        field<&HudSettings::sequence_trace_show_menu>("sequence_trace_show_menu"),
    };
};

struct UserSettings {
    MetaSettings meta;
    GeneralSettings general;
    FeedbackSettings feedback;
    HotkeySettings hotkey;
    WindowBindingSettings window_binding;
    ClipboardSettings clipboard;
    CheatSheetSettings cheat_sheet;
    HudSettings hud;
    friend bool operator==(const UserSettings&, const UserSettings&) = default;
};

// The whole record's sections in their order (meta first, hud last): the one list that the
// record's reader and writer and the store's loops go by.
inline constexpr std::tuple SECTIONS{
    &UserSettings::meta,           &UserSettings::general,
    &UserSettings::feedback,       &UserSettings::hotkey,
    &UserSettings::window_binding, &UserSettings::clipboard,
    &UserSettings::cheat_sheet,    &UserSettings::hud,
};
inline constexpr std::size_t SECTION_COUNT = std::tuple_size_v<decltype(SECTIONS)>;

// Calls `visit` on each section in their order.
template <class Settings, class Visit>
requires std::is_same_v<std::remove_const_t<Settings>, UserSettings>
void for_each_section(Settings& settings, Visit&& visit) {
    std::apply([&](auto... member) { (visit(settings.*member), ...); }, SECTIONS);
}

// --- JSON forms -------------------------------------------------------------------------------
// Every field is written, in declared order, optional texts as null. Writing cannot fail.

template <class Section>
[[nodiscard]] Json section_to_value(const Section& section) {
    Json value = Json::object();
    for (const auto& f : SectionDescription<Section>::fields)
        value[std::string(f.key)] = f.write(section);
    return value;
}

// The stored text: the object form with no white space. Throws nlohmann::json::type_error for a
// text that is no valid UTF-8 (the savers log that and store nothing).
template <class Section>
[[nodiscard]] std::string section_text(const Section& section) {
    return section_to_value(section).dump();
}

// The whole record: the sections under their names, in their order.
[[nodiscard]] Json user_settings_to_value(const UserSettings& settings);

namespace detail {
// The reader's view of a section's fields: those it reads, in order.
template <class Section>
constexpr auto read_fields() {
    constexpr const auto& all = SectionDescription<Section>::fields;
    constexpr std::size_t count = [] {
        std::size_t n = 0;
        for (const auto& f : all) n += f.is_read ? 1 : 0;
        return n;
    }();
    std::array<velto_lib::json::Field<Section>, count> out{};
    std::size_t i = 0;
    for (const auto& f : all) {
        if (f.is_read) out[i++] = {f.key, f.absent, f.read};
    }
    return out;
}
template <class Section>
inline constexpr auto READ_FIELDS = read_fields<Section>();
}  // namespace detail

// Readers with the JSON reader's texts. A section reads from an object (unknown members skipped)
// or an array of the fields it reads, in order; HotkeySettings reads active_key_scheme_names and
// custom_key_schemes only.
template <class Section>
[[nodiscard]] std::expected<Section, Error> read_section(const Json& value) {
    return velto_lib::json::read_record<Section>(
        value, {SectionDescription<Section>::expected, detail::READ_FIELDS<Section>});
}

[[nodiscard]] inline std::expected<HotkeySettings, Error> read_hotkey_settings(const Json& value) {
    return read_section<HotkeySettings>(value);
}

// An object whose absent sections take their defaults, or an array of up to eight sections.
[[nodiscard]] std::expected<UserSettings, Error> read_user_settings(const Json& value);

}  // namespace velto_engine::settings

// Debug forms for logs: the compact JSON form.
template <>
struct fmt::formatter<velto_engine::settings::UserSettings> : fmt::formatter<std::string_view> {
    fmt::format_context::iterator format(const velto_engine::settings::UserSettings& settings,
                                         fmt::format_context& ctx) const;
};
