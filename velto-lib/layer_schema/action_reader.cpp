#include "velto-lib/layer_schema/action_reader.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "velto-lib/json/json_reader.hpp"
#include "velto-lib/json/read_error.hpp"
#include "velto-lib/layer_schema/key_syntax_parser.hpp"

namespace velto_lib::layer_schema {
namespace {

using json::Json;
using Status = std::expected<void, Error>;

constexpr std::string_view EXPECT_ACTION = "a string shorthand (key syntax) or an action object";
constexpr std::string_view EXPECT_VARIANT_IDENTIFIER = "variant identifier";
constexpr std::string_view EXPECT_WHEN_CLAUSE = "struct WhenClauseRaw";
constexpr std::string_view EXPECT_CUSTOM_MODIFIER =
    "a string alias or an object with \"alias\" field";
constexpr std::array<std::string_view, 3> CUSTOM_MODIFIER_FIELDS = {"alias", "tap", "timeout_ms"};

// The member `name` of an action object, which the kind requires.
std::expected<const Json*, Error> required_member(const Json& object, std::string_view name) {
    const auto it = object.find(name);
    if (it == object.end()) return std::unexpected(json::missing_field(name));
    return &*it;
}

std::expected<std::string, Error> required_text(const Json& object, std::string_view name) {
    auto member = required_member(object, name);
    if (!member) return std::unexpected(std::move(member.error()));
    return json::read_string(**member);
}

// A kind whose only member is one required text, built as `Alternative{text}`.
template <typename Alternative>
std::expected<ActionTagged, Error> with_text(const Json& object, std::string_view name) {
    auto text = required_text(object, name);
    if (!text) return std::unexpected(std::move(text.error()));
    return ActionTagged{Alternative{std::move(*text)}};
}

std::expected<ActionTagged, Error> read_action_object(const Json& object, ReadContext& context) {
    const auto name_it = object.find("action");
    if (name_it == object.end()) return std::unexpected(json::missing_field("action"));
    if (!name_it->is_string())
        return std::unexpected(json::invalid_type(*name_it, EXPECT_VARIANT_IDENTIFIER));
    const auto& name = name_it->get_ref<const std::string&>();
    const auto kind = action_kind_from_name(name);
    if (!kind) {
        // Not a failure: the keymap still loads, and the loader warns about the name.
        context.unknown_action_names.push_back(name);
        return ActionTagged{ActionTagged::Noop{}};
    }
    using A = ActionTagged;
    switch (*kind) {
        case ActionKind::send_keys: {
            auto keys = required_text(object, "keys");
            if (!keys) return std::unexpected(std::move(keys.error()));
            // A "keys" text that is no key syntax sends nothing; the loader's key check has
            // nothing to find in it either.
            return A{A::KeySequence{resolve_action_keys(*keys)}};
        }
        case ActionKind::action_sequence: {
            auto member = required_member(object, "actions");
            if (!member) return std::unexpected(std::move(member.error()));
            const Json& actions = **member;
            if (!actions.is_array())
                return std::unexpected(json::invalid_type(actions, json::EXPECT_SEQUENCE));
            A::ActionSequence sequence;
            sequence.actions.reserve(actions.size());
            for (const Json& element : actions) {
                auto action = read_action(element, context);
                if (!action) return std::unexpected(std::move(action.error()));
                sequence.actions.push_back(std::move(*action));
            }
            return A{std::move(sequence)};
        }
        case ActionKind::toggle_caps_lock:
            return A{A::ToggleCapsLock{}};
        case ActionKind::show_preferences:
            return A{A::ShowPreferences{}};
        case ActionKind::show_cheat_sheet:
            return A{A::ShowCheatSheet{}};
        case ActionKind::edit_keymap:
            return A{A::EditKeymap{}};
        case ActionKind::clipboard_copy:
            return with_text<A::ClipboardCopy>(object, "slot");
        case ActionKind::clipboard_cut:
            return with_text<A::ClipboardCut>(object, "slot");
        case ActionKind::clipboard_paste:
            return with_text<A::ClipboardPaste>(object, "slot");
        case ActionKind::clipboard_paste_plain:
            return with_text<A::ClipboardPastePlain>(object, "slot");
        case ActionKind::bind_window:
            return with_text<A::BindWindow>(object, "slot");
        case ActionKind::activate_window:
            return with_text<A::ActivateWindow>(object, "slot");
        case ActionKind::hotstring:
            return with_text<A::Hotstring>(object, "text");
        case ActionKind::show_app_info:
            return A{A::ShowAppInfo{}};
        case ActionKind::hidden_show_keyboard_map:
            return A{A::HiddenShowKeyboardMap{}};
        case ActionKind::layer_push:
            return with_text<A::LayerPush>(object, "target");
        case ActionKind::layer_pop: {
            A::LayerPop pop;
            const auto it = object.find("target");
            if (it != object.end() && !it->is_null()) {
                auto target = json::read_string(*it);
                if (!target) return std::unexpected(std::move(target.error()));
                pop.target = std::move(*target);
            }
            return A{std::move(pop)};
        }
        case ActionKind::layer_toggle:
            return with_text<A::LayerToggle>(object, "target");
        case ActionKind::layer_swap:
            return with_text<A::LayerSwap>(object, "target");
        case ActionKind::shell_action:
            return with_text<A::ShellAction>(object, "command");
        case ActionKind::noop:
            return A{A::Noop{}};
    }
    return A{A::Noop{}};  // only reached with a corrupted kind value
}

std::expected<CustomModifier, Error> read_custom_modifier(const Json& value, ReadContext& context) {
    if (value.is_string()) {
        CustomModifier modifier;
        modifier.alias = value.get<std::string>();
        return modifier;
    }
    if (!value.is_object())
        return std::unexpected(json::invalid_type(value, EXPECT_CUSTOM_MODIFIER));
    CustomModifier modifier;
    bool has_alias = false;
    for (const auto& [name, member] : value.items()) {
        if (name == "alias") {
            auto alias = json::read_string(member);
            if (!alias) return std::unexpected(std::move(alias.error()));
            modifier.alias = std::move(*alias);
            has_alias = true;
        } else if (name == "tap") {
            auto tap = read_action(member, context);
            if (!tap) return std::unexpected(std::move(tap.error()));
            modifier.tap = std::move(*tap);
        } else if (name == "timeout_ms") {
            auto timeout = json::read_u64(member);
            if (!timeout) return std::unexpected(std::move(timeout.error()));
            modifier.timeout_ms = Millis{*timeout};
        } else {
            return std::unexpected(json::unknown_field(name, CUSTOM_MODIFIER_FIELDS));
        }
    }
    if (!has_alias) return std::unexpected(json::missing_field("alias"));
    return modifier;
}

}  // namespace

std::expected<ActionTagged, Error> read_action(const Json& value, ReadContext& context) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (text == "noop") return ActionTagged{ActionTagged::Noop{}};
        auto steps = parse_key_syntax(text);
        if (!steps) return std::unexpected(std::move(steps.error()));
        return ActionTagged{ActionTagged::KeySequence{std::move(*steps)}};
    }
    if (value.is_object()) return read_action_object(value, context);
    return std::unexpected(json::invalid_type(value, EXPECT_ACTION));
}

std::expected<WhenClauseRaw, Error> read_when_clause(const Json& value, ReadContext& context) {
    if (!value.is_object()) return std::unexpected(json::invalid_type(value, EXPECT_WHEN_CLAUSE));
    WhenClauseRaw clause;
    bool has_apps = false;
    bool has_action = false;
    for (const auto& [name, member] : value.items()) {
        if (name == "apps") {
            auto apps =
                json::read_seq(member, [](const Json& app) { return json::read_string(app); });
            if (!apps) return std::unexpected(std::move(apps.error()));
            clause.apps = std::move(*apps);
            has_apps = true;
        } else if (name == "action") {
            auto action = read_action(member, context);
            if (!action) return std::unexpected(std::move(action.error()));
            clause.action = std::move(*action);
            has_action = true;
        }
    }
    if (!has_apps) return std::unexpected(json::missing_field("apps"));
    if (!has_action) return std::unexpected(json::missing_field("action"));
    return clause;
}

std::expected<std::unordered_map<std::string, CustomModifier>, Error> read_custom_modifiers(
    const Json& value, ReadContext& context) {
    if (!value.is_object()) return std::unexpected(json::invalid_type(value, json::EXPECT_MAP));
    std::unordered_map<std::string, CustomModifier> modifiers;
    modifiers.reserve(value.size());
    for (const auto& [key, member] : value.items()) {
        auto modifier = read_custom_modifier(member, context);
        if (!modifier) return std::unexpected(std::move(modifier.error()));
        modifiers.insert_or_assign(key, std::move(*modifier));
    }
    return modifiers;
}

std::expected<std::unordered_map<std::string, Json>, Error> read_vars(const Json& value) {
    if (!value.is_object()) return std::unexpected(json::invalid_type(value, json::EXPECT_MAP));
    std::unordered_map<std::string, Json> vars;
    vars.reserve(value.size());
    for (const auto& [name, member] : value.items()) vars.insert_or_assign(name, member);
    return vars;
}

}  // namespace velto_lib::layer_schema
