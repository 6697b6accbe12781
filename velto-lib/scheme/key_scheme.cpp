/*
 * Turns key-scheme records into JSON and supplies the spellings of their enumerations. A list is
 * written from the outside in: hotkey_scheme_list_to_value calls hotkey_scheme_to_value for each
 * scheme, which builds the scopes and bindings through the smaller functions. compact_text makes
 * the final text, and the HotkeyScheme formatter chains both steps for logs. The reader takes the
 * action names from here through hotkey_action_names, but repeats the version, type and scope
 * names in tables of its own, so a spelling changed here must change there too.
 */
#include "velto-lib/scheme/key_scheme.hpp"

namespace velto_lib::scheme {
namespace {

// Indexed by the number of the HotkeyAction: MoveUpN is 7 and so must stay the eighth entry. Too
// many entries fail to compile, but too few leave an empty name at the end.
constexpr std::array<std::string_view, HOTKEY_ACTION_COUNT> ACTION_NAMES = {
    "ShowPreferences",
    "ShowCheatSheet",
    "EditKeymap",
    "ToggleCapsLock",
    "SendInput",
    "Hotstring",
    "Open",
    "MoveUpN",
    "MoveDownN",
    "MoveLeftN",
    "MoveRightN",
    "MoveLeftNWords",
    "MoveRightNWords",
    "MoveToLineBeginning",
    "MoveToLineEnd",
    "MoveToPageBeginning",
    "MoveToPageEnd",
    "SelectUpN",
    "SelectDownN",
    "SelectLeftN",
    "SelectRightN",
    "SelectLeftNWords",
    "SelectRightNWords",
    "SelectToLineBeginning",
    "SelectToLineEnd",
    "SelectToPageBeginning",
    "SelectToPageEnd",
    "SelectCurrentWord",
    "SelectCurrentLine",
    "Delete",
    "ForwardDelete",
    "DeleteWord",
    "ForwardDeleteWord",
    "DeleteToLineBeginning",
    "DeleteToLineEnd",
    "DeleteToPageBeginning",
    "DeleteToPageEnd",
    "DeleteLine",
    "DeleteAll",
    "InsertLineBelow",
    "WrapSelectedTextWithChars",
    "BindWindow",
    "ActivateWindow",
    "ExtraClipboardCut",
    "ExtraClipboardCopy",
    "ExtraClipboardPaste",
    "ExtraClipboardPastePlainText",
    "ShowAppInfo",
    "HiddenShowKeyboardMap",
};

}  // namespace

std::string_view name(HotkeySchemeVersion version) noexcept {
    switch (version) {
        case HotkeySchemeVersion::V20190601:
            return "V20190601";
        case HotkeySchemeVersion::V20240427:
            return "V20240427";
    }
    // Reached only by a number that is no enumerator; gives the version a default HotkeyScheme
    // has.
    return "V20240427";
}

std::string_view name(HotkeySchemeType type) noexcept {
    switch (type) {
        case HotkeySchemeType::BuiltIn:
            return "BuiltIn";
        case HotkeySchemeType::Custom:
            return "Custom";
    }
    return "Custom";
}

std::span<const std::string_view> hotkey_action_names() noexcept {
    return ACTION_NAMES;
}

// A number of 49 or more gives "?", which is not in the table.
std::string_view hotkey_action_name(HotkeyAction action) noexcept {
    const auto index = static_cast<std::size_t>(action);
    return index < ACTION_NAMES.size() ? ACTION_NAMES[index] : std::string_view("?");
}

std::set<EffectiveScope> default_effective_scopes() {
    return {EffectiveScope::global()};
}

std::set<VirtualKey> default_extra_modifier_keys() {
    return {VirtualKey::CapsLock};
}

Json effective_scope_to_value(const EffectiveScope& scope) {
    if (scope.is_global()) return "Global";
    Json value = Json::object();
    // is_global() means that app is empty, so past the return above it holds a value.
    value["App"] = *scope.app;
    return value;
}

Json hotkey_setting_to_value(const HotkeySetting& setting) {
    Json params = Json::array();
    for (const Json& p : setting.params) params.push_back(p);
    // The order matters: read_hotkey_setting tells the three parts apart by position alone.
    return Json::array({key::serialize_key_set(setting.key_set),
                        Json(hotkey_action_name(setting.action)), std::move(params)});
}

Json key_settings_to_value(std::span<const HotkeySetting> settings) {
    // Starts as an array, so no bindings give [] and not null.
    Json list = Json::array();
    for (const HotkeySetting& s : settings) list.push_back(hotkey_setting_to_value(s));
    return list;
}

Json hotkey_scheme_to_value(const HotkeyScheme& scheme) {
    Json scopes = Json::array();
    // The set iterates in sorted order, Global first, so equal sets give equal text.
    for (const EffectiveScope& s : scheme.effective_scopes)
        scopes.push_back(effective_scope_to_value(s));
    Json value = Json::object();
    // A field added to HotkeyScheme needs a line here and an entry in SCHEME_FIELDS, or its value
    // is lost on the way through JSON.
    value["name_id"] = scheme.name_id;
    value["desc"] = scheme.desc;
    value["version"] = name(scheme.version);
    value["effective_scopes"] = std::move(scopes);
    value["scheme_type"] = name(scheme.scheme_type);
    value["key_settings"] = key_settings_to_value(scheme.key_settings);
    value["extra_modifier_keys"] = key::serialize_key_code_set(scheme.extra_modifier_keys);
    return value;
}

Json hotkey_scheme_list_to_value(std::span<const HotkeyScheme> schemes) {
    Json list = Json::array();
    for (const HotkeyScheme& s : schemes) list.push_back(hotkey_scheme_to_value(s));
    return list;
}

std::string compact_text(const Json& value) {
    // A string that is no valid UTF-8 (it can only come from outside JSON) is written with
    // replacement characters instead of failing the whole text.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace velto_lib::scheme

fmt::format_context::iterator fmt::formatter<velto_lib::scheme::HotkeyScheme>::format(
    const velto_lib::scheme::HotkeyScheme& scheme, fmt::format_context& ctx) const {
    // The temporary string lives until this call returns, so the view passed on stays valid.
    return fmt::formatter<std::string_view>::format(
        velto_lib::scheme::compact_text(velto_lib::scheme::hotkey_scheme_to_value(scheme)), ctx);
}
