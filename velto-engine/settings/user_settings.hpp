// user_settings.hpp -- the user's preferences: eight sections, each stored as one JSON text under
// a key of its own, and the whole record that the UI program reads and writes. Plain values,
// any thread; the live copy sits behind LiveSettings (live_settings.hpp).
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "velto-lib/error/error.hpp"
#include "velto-lib/json/json.hpp"
#include "velto-lib/scheme/built_in_key_scheme.hpp"
#include "velto-lib/scheme/key_scheme.hpp"

namespace velto_engine::settings {

using velto_lib::Error;
using velto_lib::json::Json;
using velto_lib::scheme::HotkeyScheme;

// Defaults are the member initialisers; each section's table in user_settings.cpp names the
// keys, and reading and writing both go by it.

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

struct GeneralSettings {
    bool is_start_at_login = false;
    bool is_allow_send_usage = true;
    bool is_check_beta_update = false;
    bool is_auto_check_updates = false;
    bool is_auto_send_crash_report_in_silent = false;
    friend bool operator==(const GeneralSettings&, const GeneralSettings&) = default;
};

struct FeedbackSettings {
    std::string username;
    std::string email;
    friend bool operator==(const FeedbackSettings&, const FeedbackSettings&) = default;
};

struct HotkeySettings {
    std::vector<std::string> active_key_scheme_names = {
        std::string(velto_lib::scheme::WINDOWS_SCHEME_NAME_ID)};
    std::vector<HotkeyScheme> custom_key_schemes;
    // Always the program's own list: never taken from a stored or received text.
    std::vector<HotkeyScheme> built_in_key_schemes = velto_lib::scheme::built_in_key_schemes();
    friend bool operator==(const HotkeySettings&, const HotkeySettings&) = default;
};

struct WindowBindingSettings {
    bool is_launch_app_without_confirmation = false;
    friend bool operator==(const WindowBindingSettings&, const WindowBindingSettings&) = default;
};

struct ClipboardSettings {
    std::uint32_t max_history_size = 10;
    std::uint32_t thumbnail_width = 100;
    std::uint32_t thumbnail_height = 32;
    friend bool operator==(const ClipboardSettings&, const ClipboardSettings&) = default;
};

// The stored keys are spelled is_window_pined and hidden_grounps; the UI program uses the same.
struct CheatSheetSettings {
    bool is_window_pined = true;
    bool is_close_on_caps_up = true;
    std::vector<std::string> hidden_grounps;
    friend bool operator==(const CheatSheetSettings&, const CheatSheetSettings&) = default;
};

struct HudSettings {
    bool sequence_trace_show_menu = true;  // mirrored into SEQUENCE_TRACE_SHOW_MENU
    friend bool operator==(const HudSettings&, const HudSettings&) = default;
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

// What each section is, for code that handles all eight alike. Specialised for the eight
// section types only.
template <class Section>
struct SectionInfo;

#define VELTO_SECTION_INFO(Type, field_name, storage_key)             \
    template <>                                                       \
    struct SectionInfo<Type> {                                        \
        static constexpr std::string_view field = field_name;         \
        static constexpr std::string_view key = storage_key;          \
        static constexpr std::string_view expected = "struct " #Type; \
    }
VELTO_SECTION_INFO(MetaSettings, "meta", "_meta_settings");
VELTO_SECTION_INFO(GeneralSettings, "general", "_general_settings");
VELTO_SECTION_INFO(FeedbackSettings, "feedback", "_feedback_settings");
VELTO_SECTION_INFO(HotkeySettings, "hotkey", "_hotkey_settings");
VELTO_SECTION_INFO(WindowBindingSettings, "window_binding", "_window_binding_settings");
VELTO_SECTION_INFO(ClipboardSettings, "clipboard", "_clipboard_settings");
VELTO_SECTION_INFO(CheatSheetSettings, "cheat_sheet", "_cheat_sheet_settings");
VELTO_SECTION_INFO(HudSettings, "hud", "_hud_settings");
#undef VELTO_SECTION_INFO

// X(Type) for each of the eight section types, in their order.
#define VELTO_FOR_EACH_SETTINGS_SECTION(X) \
    X(MetaSettings)                        \
    X(GeneralSettings)                     \
    X(FeedbackSettings)                    \
    X(HotkeySettings)                      \
    X(WindowBindingSettings)               \
    X(ClipboardSettings)                   \
    X(CheatSheetSettings)                  \
    X(HudSettings)

// Calls `visit` on each of the eight sections in their order (meta first, hud last).
template <class Settings, class Visit>
requires std::is_same_v<std::remove_const_t<Settings>, UserSettings>
void for_each_section(Settings& settings, Visit&& visit) {
    visit(settings.meta);
    visit(settings.general);
    visit(settings.feedback);
    visit(settings.hotkey);
    visit(settings.window_binding);
    visit(settings.clipboard);
    visit(settings.cheat_sheet);
    visit(settings.hud);
}

// --- JSON forms -------------------------------------------------------------------------------
// Every field is written, in declared order, optional texts as null. Writing cannot fail.

template <class Section>
[[nodiscard]] Json section_to_value(const Section& section);

// The stored text: the object form with no white space. Throws nlohmann::json::type_error for a
// text that is no valid UTF-8 (the savers log that and store nothing).
template <class Section>
[[nodiscard]] std::string section_text(const Section& section) {
    return section_to_value(section).dump();
}

// The whole record: the eight sections under meta, general, ..., hud, in that order.
[[nodiscard]] Json user_settings_to_value(const UserSettings& settings);

// Readers with the JSON reader's texts. A section reads from an object (unknown members skipped)
// or an array of its fields in order; HotkeySettings reads active_key_scheme_names and
// custom_key_schemes only.
template <class Section>
[[nodiscard]] std::expected<Section, Error> read_section(const Json& value);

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
