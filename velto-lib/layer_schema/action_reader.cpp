/*
 * Turns parsed JSON values into actions, when clauses, custom modifiers and variables, stopping at
 * the first error and handing it back. read_action is the centre, and when clauses and custom
 * modifiers call it too: a text goes to the key syntax parser, while an object goes through a
 * table of readers, one per action kind, chosen by its "action" name. An action that holds a list
 * calls read_action again for its elements. The state shared along the way is the caller's
 * ReadContext, which gathers unknown action names.
 */
#include "velto-lib/layer_schema/action_reader.hpp"

#include <array>
#include <string_view>
#include <utility>
#include <variant>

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
    // The returned pointer refers into `object`, so it must not outlive it. A member whose value
    // is null counts as present; only an absent one gives the missing field error.
    const auto it = object.find(name);
    if (it == object.end()) return std::unexpected(json::missing_field(name));
    return &*it;
}

std::expected<std::string, Error> required_text(const Json& object, std::string_view name) {
    auto member = required_member(object, name);
    if (!member) return std::unexpected(std::move(member.error()));
    return json::read_string(**member);
}

// The reader step of one kind, from its row: `Kind` is the variant index of its alternative.
template <std::size_t Kind>
std::expected<ActionTagged, Error> read_kind(const Json& object, ReadContext& context) {
    using Alternative = std::variant_alternative_t<Kind, ActionTagged::Value>;
    // The row is a compile-time constant so that `if constexpr` can drop the branches that do not
    // fit the kind. Building an alternative from a text, for one, need not compile for a kind that
    // has none.
    constexpr ActionKindRow row = ACTION_KINDS[Kind];
    if constexpr (row.member_kind == ActionMember::none) {
        return ActionTagged{Alternative{}};
    } else if constexpr (row.member_kind == ActionMember::text) {
        auto text = required_text(object, row.member);
        if (!text) return std::unexpected(std::move(text.error()));
        return ActionTagged{Alternative{std::move(*text)}};
    } else if constexpr (row.member_kind == ActionMember::optional_text) {
        // Absent and null both leave the default-constructed alternative; any other value has to
        // pass read_string.
        Alternative alternative;
        const auto it = object.find(row.member);
        if (it != object.end() && !it->is_null()) {
            auto text = json::read_string(*it);
            if (!text) return std::unexpected(std::move(text.error()));
            alternative = Alternative{std::move(*text)};
        }
        return ActionTagged{std::move(alternative)};
    } else if constexpr (row.member_kind == ActionMember::keys) {
        auto keys = required_text(object, row.member);
        if (!keys) return std::unexpected(std::move(keys.error()));
        // A "keys" text that is no key syntax sends nothing; the loader's key check has
        // nothing to find in it either.
        return ActionTagged{Alternative{resolve_action_keys(*keys)}};
    } else {
        // Breaks the build when a row uses a member kind that has no branch above, instead of
        // reading it as a list.
        static_assert(row.member_kind == ActionMember::actions);
        auto member = required_member(object, row.member);
        if (!member) return std::unexpected(std::move(member.error()));
        const Json& actions = **member;
        if (!actions.is_array())
            return std::unexpected(json::invalid_type(actions, json::EXPECT_SEQUENCE));
        Alternative sequence;
        sequence.actions.reserve(actions.size());
        // Elements may be texts or objects, further lists included, so the recursion follows the
        // nesting of the document. One bad element fails the whole list, but unknown names noted
        // before it stay in `context`.
        for (const Json& element : actions) {
            auto action = read_action(element, context);
            if (!action) return std::unexpected(std::move(action.error()));
            sequence.actions.push_back(std::move(*action));
        }
        return ActionTagged{std::move(sequence)};
    }
}

using KindReader = std::expected<ActionTagged, Error> (*)(const Json&, ReadContext&);

// Expands to &read_kind<0>, &read_kind<1> and so on, so entry i reads the kind whose row and
// variant alternative both have index i. The rows of ACTION_KINDS and the alternatives of
// ActionTagged::Value must therefore keep the same order.
constexpr auto KIND_READERS = []<std::size_t... Kind>(std::index_sequence<Kind...>) {
    return std::array<KindReader, sizeof...(Kind)>{&read_kind<Kind>...};
}
(std::make_index_sequence<ACTION_KIND_COUNT>{});

// Members other than "action" and the one named by the kind's row are not looked at.
// read_binding_object relies on this when it passes a whole binding, with its "when" and "label",
// to read_action.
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
    // The enum value serves directly as the index, so the values of ActionKind must run from 0 in
    // the order of the rows.
    return KIND_READERS[static_cast<std::size_t>(*kind)](object, context);
}

// A plain string sets just the alias and leaves the defaults for the rest. An object is read
// strictly: a misspelt member is an error here, while read_when_clause skips names it does not
// know.
std::expected<CustomModifier, Error> read_custom_modifier(const Json& value, ReadContext& context) {
    if (value.is_string()) {
        CustomModifier modifier;
        modifier.alias = value.get<std::string>();
        return modifier;
    }
    if (!value.is_object())
        return std::unexpected(json::invalid_type(value, EXPECT_CUSTOM_MODIFIER));
    CustomModifier modifier;
    // Tells a missing "alias" from one given as an empty text.
    bool has_alias = false;
    for (const auto& [name, member] : value.items()) {
        if (name == "alias") {
            auto alias = json::read_string(member);
            if (!alias) return std::unexpected(std::move(alias.error()));
            modifier.alias = std::move(*alias);
            has_alias = true;
        } else if (name == "tap") {
            // The tap can be key syntax or an action object. A null is refused as a wrong type,
            // not taken as absent.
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
        // Tested before parsing, so the word never reaches the key syntax parser. Other texts must
        // be valid key syntax or the read fails, unlike the "keys" member of an action object.
        if (text == "noop") return ActionTagged{ActionTagged::Noop{}};
        auto steps = parse_key_syntax(text);
        if (!steps) return std::unexpected(std::move(steps.error()));
        return ActionTagged{ActionTagged::KeySequence{std::move(*steps)}};
    }
    if (value.is_object()) return read_action_object(value, context);
    return std::unexpected(json::invalid_type(value, EXPECT_ACTION));
}

// Both members are required and may come in either order; when both are absent, "apps" is the one
// reported. Members with other names are skipped.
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
            // An empty list counts as given, because this flag and not the list's size is tested
            // below.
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
        // The key is stored as written; whether it names a physical key is not checked here.
        modifiers.insert_or_assign(key, std::move(*modifier));
    }
    return modifiers;
}

// Takes no context because the values are not interpreted; the one failure is a `value` that is
// not an object.
std::expected<std::unordered_map<std::string, Json>, Error> read_vars(const Json& value) {
    if (!value.is_object()) return std::unexpected(json::invalid_type(value, json::EXPECT_MAP));
    std::unordered_map<std::string, Json> vars;
    vars.reserve(value.size());
    for (const auto& [name, member] : value.items()) vars.insert_or_assign(name, member);
    return vars;
}

}  // namespace velto_lib::layer_schema
