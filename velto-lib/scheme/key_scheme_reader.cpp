/*
 * Reads key schemes and the custom-scheme payloads from JSON values. Each field table pairs a
 * member name with a function that fills one member, and json::read_record works from the table;
 * scopes, bindings and schemes nest through json::read_seq. Errors travel up in std::expected, so
 * a caller gets a whole record or none. For stored lists without_unreadable_bindings can run
 * first: it tries each binding with the same read_hotkey_setting as the full reading and takes out
 * those that fail, so that one bad binding does not cost the whole list.
 */
#include "velto-lib/scheme/key_scheme_reader.hpp"

#include "velto-lib/json/json_reader.hpp"

namespace velto_lib::scheme {
namespace {

using json::Absent;
using json::Field;
using json::RecordSpec;
using json::Status;

// Positions stand for the enumerator numbers (V20240427 is 1), and the spellings must match what
// name() writes, or written schemes no longer read back.
constexpr std::string_view VERSION_NAMES[] = {"V20190601", "V20240427"};
constexpr std::string_view SCHEME_TYPE_NAMES[] = {"BuiltIn", "Custom"};
// read_effective_scope counts on Global being at index 0.
constexpr std::string_view SCOPE_NAMES[] = {"Global", "App"};
constexpr std::string_view EXPECT_SETTING = "a tuple representing a HotkeySetting";

std::expected<EffectiveScope, Error> read_effective_scope(const Json& value) {
    auto variant = json::read_variant(value, SCOPE_NAMES);
    if (!variant) return std::unexpected(std::move(variant.error()));
    if (variant->index == 0) {
        if (auto unit = json::read_unit_content(*variant); !unit)
            return std::unexpected(std::move(unit.error()));
        return EffectiveScope::global();
    }
    // Only App is left here; its content must be one string, the application's identifier.
    auto content = json::read_newtype_content(*variant);
    if (!content) return std::unexpected(std::move(content.error()));
    auto id = json::read_string(**content);
    if (!id) return std::unexpected(std::move(id.error()));
    return EffectiveScope::for_app(std::move(*id));
}

Status read_effective_scopes(const Json& value, std::set<EffectiveScope>& out) {
    auto scopes = json::read_seq(value, read_effective_scope);
    if (!scopes) return std::unexpected(std::move(scopes.error()));
    // The set drops duplicate scopes and sorts the rest. It is assigned only after the whole
    // sequence has read, so a failure leaves `out` as it was.
    out = std::set<EffectiveScope>(scopes->begin(), scopes->end());
    return {};
}

// Sees only the value, not the action, so parameters that do not suit their action are not noticed
// here.
std::expected<Json, Error> read_param(const Json& value) {
    return json::merged(value);
}

std::expected<HotkeySetting, Error> read_hotkey_setting(const Json& value) {
    HotkeySetting setting;
    auto read = json::read_tuple(
        value, 3, EXPECT_SETTING, EXPECT_SETTING,
        [&](std::size_t i, const Json& element) -> Status {
            // The positions mirror hotkey_setting_to_value: key set, action name, parameters.
            switch (i) {
                case 0:
                    return json::assign(setting.key_set, key::read_key_set(element));
                case 1:
                    // Looks the name up in the table the writer uses, so "MoveUpN" becomes action
                    // 7.
                    return json::assign(setting.action, json::read_unit_enum<HotkeyAction>(
                                                            element, hotkey_action_names()));
                default:
                    return json::assign(setting.params, json::read_seq(element, read_param));
            }
        });
    if (!read) return std::unexpected(std::move(read.error()));
    return setting;
}

// The order is also that of the array form, and without_unreadable_bindings relies on key_settings
// being sixth. A keep_default field that is missing leaves the member's initial value: version
// V20240427, the Global scope, no bindings, CapsLock as extra modifier. scheme_type is required
// although the struct has a default, so a scheme that does not state its type is an error.
constexpr Field<HotkeyScheme> SCHEME_FIELDS[] = {
    {"name_id", Absent::required,
     [](const Json& v, HotkeyScheme& s) { return json::read_into(v, s.name_id); }},
    {"desc", Absent::required,
     [](const Json& v, HotkeyScheme& s) { return json::read_into(v, s.desc); }},
    {"version", Absent::keep_default,
     [](const Json& v, HotkeyScheme& s) {
         return json::assign(s.version,
                             json::read_unit_enum<HotkeySchemeVersion>(v, VERSION_NAMES));
     }},
    {"effective_scopes", Absent::keep_default,
     [](const Json& v, HotkeyScheme& s) { return read_effective_scopes(v, s.effective_scopes); }},
    {"scheme_type", Absent::required,
     [](const Json& v, HotkeyScheme& s) {
         return json::assign(s.scheme_type,
                             json::read_unit_enum<HotkeySchemeType>(v, SCHEME_TYPE_NAMES));
     }},
    {"key_settings", Absent::keep_default,
     [](const Json& v, HotkeyScheme& s) {
         // One binding that fails makes the whole scheme fail.
         return json::assign(s.key_settings, json::read_seq(v, read_hotkey_setting));
     }},
    {"extra_modifier_keys", Absent::keep_default,
     [](const Json& v, HotkeyScheme& s) {
         return json::assign(s.extra_modifier_keys, key::read_key_code_set(v));
     }},
};

constexpr Field<DataAppendCustomKeyScheme> APPEND_FIELDS[] = {
    {"scheme", Absent::required,
     [](const Json& v, DataAppendCustomKeyScheme& d) {
         // The nested scheme is read in full, so an append request with one unreadable binding is
         // refused; nothing is dropped as it is for stored lists.
         return json::assign(d.scheme, read_hotkey_scheme(v));
     }},
};

constexpr Field<DataSetCustomKeyScheme> SET_FIELDS[] = {
    {"origin_name_id", Absent::required,
     [](const Json& v, DataSetCustomKeyScheme& d) { return json::read_into(v, d.origin_name_id); }},
    {"scheme", Absent::required,
     [](const Json& v, DataSetCustomKeyScheme& d) {
         return json::assign(d.scheme, read_hotkey_scheme(v));
     }},
};

constexpr Field<DataRemoveCustomKeyScheme> REMOVE_FIELDS[] = {
    {"name_id", Absent::required,
     [](const Json& v, DataRemoveCustomKeyScheme& d) { return json::read_into(v, d.name_id); }},
};

}  // namespace

std::expected<HotkeyScheme, Error> read_hotkey_scheme(const Json& value) {
    return json::read_record<HotkeyScheme>(value, {"struct HotkeyScheme", SCHEME_FIELDS});
}

std::expected<std::vector<HotkeyScheme>, Error> read_hotkey_scheme_list(const Json& value) {
    return json::read_seq(value, read_hotkey_scheme);
}

// Works on a copy and only appends to `dropped`, so entries from earlier calls stay. A value that
// is no array comes back unchanged, which leaves the error to read_hotkey_scheme_list.
Json without_unreadable_bindings(const Json& list, std::vector<UnreadableBinding>& dropped) {
    if (!list.is_array()) return list;
    Json kept = list;
    // A scheme is an object, or an array of its seven fields with key_settings sixth.
    constexpr std::size_t NAME_AT = 0;
    // Counted from 0, so the sixth field is 5. The size test below therefore asks for at least six
    // elements before it takes the settings; a shorter array is left as it is.
    constexpr std::size_t SETTINGS_AT = 5;
    for (Json& scheme : kept) {
        // Both point into the scheme being visited; `settings` is not const because its array is
        // replaced at the end of the pass.
        Json* settings = nullptr;
        const Json* name = nullptr;
        if (scheme.is_object()) {
            if (auto found = scheme.find("key_settings"); found != scheme.end()) settings = &*found;
            if (auto found = scheme.find("name_id"); found != scheme.end()) name = &*found;
        } else if (scheme.is_array() && scheme.size() > SETTINGS_AT) {
            settings = &scheme[SETTINGS_AT];
            name = &scheme[NAME_AT];
        }
        // Missing or malformed key_settings stay untouched: the full reading applies the default
        // or reports the fault.
        if (settings == nullptr || !settings->is_array()) continue;
        // Used only to label the dropped bindings, so a missing or non-string name does not stop
        // the filtering.
        const std::string scheme_name =
            name != nullptr && name->is_string() ? name->get<std::string>() : std::string();
        Json readable = Json::array();
        for (std::size_t i = 0; i < settings->size(); ++i) {
            auto read = read_hotkey_setting((*settings)[i]);
            if (!read) {
                // `i` is the place in the original array, not in the shortened one: if bindings 1
                // and 3 of five fail, they are reported as 1 and 3, while 0, 2 and 4 are kept.
                dropped.push_back({scheme_name, i, read.error().message});
                continue;
            }
            // Keeps the JSON as stored rather than rewriting it from the record just read, which
            // served only as a test.
            readable.push_back((*settings)[i]);
        }
        *settings = std::move(readable);
    }
    return kept;
}

std::expected<DataAppendCustomKeyScheme, Error> read_append_custom_key_scheme(const Json& value) {
    return json::read_record<DataAppendCustomKeyScheme>(
        value, {"struct DataAppendCustomKeyScheme", APPEND_FIELDS});
}

// Checks only the shape; whether a scheme named origin_name_id exists is not looked up here.
std::expected<DataSetCustomKeyScheme, Error> read_set_custom_key_scheme(const Json& value) {
    return json::read_record<DataSetCustomKeyScheme>(value,
                                                     {"struct DataSetCustomKeyScheme", SET_FIELDS});
}

std::expected<DataRemoveCustomKeyScheme, Error> read_remove_custom_key_scheme(const Json& value) {
    return json::read_record<DataRemoveCustomKeyScheme>(
        value, {"struct DataRemoveCustomKeyScheme", REMOVE_FIELDS});
}

}  // namespace velto_lib::scheme
