// key_scheme.hpp -- the 2.x key-scheme records (a named list of key-set-to-action bindings,
// effective everywhere or for given applications), the payloads of the custom-scheme requests,
// and their JSON forms. Plain values: any thread, freely copied.
#pragma once

#include <fmt/format.h>

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velto-lib/json/json.hpp"
#include "velto-lib/key/key_set.hpp"
#include "velto-lib/key/virtual_key.hpp"

namespace velto_lib::scheme {

using json::Json;
using key::KeySet;
using key::VirtualKey;

// Names keep the spelling of the JSON form.
enum class HotkeySchemeVersion : std::uint8_t { V20190601 = 0, V20240427 = 1 };
enum class HotkeySchemeType : std::uint8_t { BuiltIn = 0, Custom = 1 };

[[nodiscard]] std::string_view name(HotkeySchemeVersion version) noexcept;
[[nodiscard]] std::string_view name(HotkeySchemeType type) noexcept;

// Where a scheme applies: everywhere (`Global`), or in the one application whose identifier
// `app` holds. Global sorts first; App values sort by byte-wise comparison of their texts.
struct EffectiveScope {
    std::optional<std::string> app;

    [[nodiscard]] static EffectiveScope global() { return {}; }
    [[nodiscard]] static EffectiveScope for_app(std::string id) { return {std::move(id)}; }
    [[nodiscard]] bool is_global() const noexcept { return !app.has_value(); }

    friend bool operator==(const EffectiveScope&, const EffectiveScope&) = default;
    friend std::strong_ordering operator<=>(const EffectiveScope&, const EffectiveScope&) = default;
};

// The 49 fixed actions of 2.x; the numbers are stored in 2.x schemes and never change.
enum class HotkeyAction : std::uint8_t {
    ShowPreferences = 0,
    ShowCheatSheet = 1,
    EditKeymap = 2,
    ToggleCapsLock = 3,
    SendInput = 4,
    Hotstring = 5,
    Open = 6,
    MoveUpN = 7,
    MoveDownN = 8,
    MoveLeftN = 9,
    MoveRightN = 10,
    MoveLeftNWords = 11,
    MoveRightNWords = 12,
    MoveToLineBeginning = 13,
    MoveToLineEnd = 14,
    MoveToPageBeginning = 15,
    MoveToPageEnd = 16,
    SelectUpN = 17,
    SelectDownN = 18,
    SelectLeftN = 19,
    SelectRightN = 20,
    SelectLeftNWords = 21,
    SelectRightNWords = 22,
    SelectToLineBeginning = 23,
    SelectToLineEnd = 24,
    SelectToPageBeginning = 25,
    SelectToPageEnd = 26,
    SelectCurrentWord = 27,
    SelectCurrentLine = 28,
    Delete = 29,
    ForwardDelete = 30,
    DeleteWord = 31,
    ForwardDeleteWord = 32,
    DeleteToLineBeginning = 33,
    DeleteToLineEnd = 34,
    DeleteToPageBeginning = 35,
    DeleteToPageEnd = 36,
    DeleteLine = 37,
    DeleteAll = 38,
    InsertLineBelow = 39,
    WrapSelectedTextWithChars = 40,
    BindWindow = 41,
    ActivateWindow = 42,
    ExtraClipboardCut = 43,
    ExtraClipboardCopy = 44,
    ExtraClipboardPaste = 45,
    ExtraClipboardPastePlainText = 46,
    ShowAppInfo = 47,
    HiddenShowKeyboardMap = 48,
};

inline constexpr std::size_t HOTKEY_ACTION_COUNT = 49;

// The names in action order, as written and read (PascalCase, case-sensitive).
[[nodiscard]] std::span<const std::string_view> hotkey_action_names() noexcept;
[[nodiscard]] std::string_view hotkey_action_name(HotkeyAction action) noexcept;

// One binding: the chord (its modifiers may hold one trigger code marking its timing), the
// action, and the action's parameters, kept exactly as read.
struct HotkeySetting {
    KeySet key_set;
    HotkeyAction action = HotkeyAction::ShowPreferences;
    std::vector<Json> params;

    friend bool operator==(const HotkeySetting&, const HotkeySetting&) = default;
};

[[nodiscard]] std::set<EffectiveScope> default_effective_scopes();  // {Global}
[[nodiscard]] std::set<VirtualKey> default_extra_modifier_keys();   // {57 caps}

struct HotkeyScheme {
    std::string name_id;  // nothing enforces uniqueness
    std::string desc;
    HotkeySchemeVersion version = HotkeySchemeVersion::V20240427;
    std::set<EffectiveScope> effective_scopes = default_effective_scopes();
    HotkeySchemeType scheme_type = HotkeySchemeType::Custom;
    std::vector<HotkeySetting> key_settings;  // order kept, duplicates allowed
    std::set<VirtualKey> extra_modifier_keys = default_extra_modifier_keys();

    friend bool operator==(const HotkeyScheme&, const HotkeyScheme&) = default;
};

// Payloads of the custom-scheme requests.
struct DataAppendCustomKeyScheme {
    HotkeyScheme scheme;
    friend bool operator==(const DataAppendCustomKeyScheme&,
                           const DataAppendCustomKeyScheme&) = default;
};
struct DataSetCustomKeyScheme {
    std::string origin_name_id;  // the custom scheme to replace
    HotkeyScheme scheme;
    friend bool operator==(const DataSetCustomKeyScheme&, const DataSetCustomKeyScheme&) = default;
};
struct DataRemoveCustomKeyScheme {
    std::string name_id;  // every custom scheme with this name_id goes
    friend bool operator==(const DataRemoveCustomKeyScheme&,
                           const DataRemoveCustomKeyScheme&) = default;
};

// --- JSON form ------------------------------------------------------------------------------
// Every field is written, in declared order; enumerations as their names, an App scope as
// {"App": id}. Writing cannot fail.

[[nodiscard]] Json effective_scope_to_value(const EffectiveScope& scope);
[[nodiscard]] Json hotkey_setting_to_value(const HotkeySetting& setting);
[[nodiscard]] Json key_settings_to_value(std::span<const HotkeySetting> settings);
[[nodiscard]] Json hotkey_scheme_to_value(const HotkeyScheme& scheme);
[[nodiscard]] Json hotkey_scheme_list_to_value(std::span<const HotkeyScheme> schemes);

// The compact text of a value: no white space at all (the stored settings text and the action
// controller's fingerprint of the active bindings).
[[nodiscard]] std::string compact_text(const Json& value);

}  // namespace velto_lib::scheme

// Debug forms for logs: the compact JSON form.
template <>
struct fmt::formatter<velto_lib::scheme::HotkeyScheme> : fmt::formatter<std::string_view> {
    fmt::format_context::iterator format(const velto_lib::scheme::HotkeyScheme& scheme,
                                         fmt::format_context& ctx) const;
};
template <>
struct fmt::formatter<velto_lib::scheme::HotkeyAction> : fmt::formatter<std::string_view> {
    auto format(velto_lib::scheme::HotkeyAction action, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(
            velto_lib::scheme::hotkey_action_name(action), ctx);
    }
};
