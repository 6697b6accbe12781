/*
 * Writes a Config as JSON by walking down from the root to its layers, their bindings and the
 * actions inside them, with one helper building the value for each level. Actions meet in
 * value_of, which picks the form by kind and calls itself again for the elements of an action
 * sequence. Settings that are unset or at their default are mostly left out, and the two maps are
 * written in key order. The helpers report trouble by throwing; the two public functions at the
 * end catch that and return an Error.
 */
#include "velto-lib/layer_schema/config_writer.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "velto-lib/layer_schema/key_syntax_parser.hpp"

namespace velto_lib::layer_schema {
namespace {

using json::Json;

// The result points into `map`, so the map must outlive it and stay unchanged while it is used.
// Keys in a map are unique, so comparing `first` alone settles the order.
template <typename Map>
std::vector<typename Map::const_pointer> sorted_entries(const Map& map) {
    // The maps keep no order; writing them sorted keeps a saved file from reshuffling.
    std::vector<typename Map::const_pointer> entries;
    entries.reserve(map.size());
    for (const auto& entry : map) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
    return entries;
}

// "action" goes in before anything else, so it leads the object and the kind's own member follows
// it.
Json object_with_kind(ActionKind kind) {
    Json object = Json::object();
    object["action"] = action_kind_name(kind);
    return object;
}

// Declared early because ActionValue needs it for the elements of a sequence, while its body needs
// ActionValue.
Json value_of(const ActionTagged& action);

// The visitor behind value_of. `kind` travels along because a visited alternative does not carry
// it. The plain overloads win over the template for the same type, so the template sees only the
// kinds without a form of their own.
struct ActionValue {
    ActionKind kind;

    Json operator()(const ActionTagged::KeySequence& a) const {
        // The text form would not read back as the same action with no steps (a "keys" text that
        // was no key syntax: "" fails) or with the single key "noop" (the noop action); the
        // object form does.
        std::string text = to_key_syntax(std::span<const KeyStep>(a.keys));
        if (text.empty() || text == "noop") {
            Json object = object_with_kind(kind);
            object[std::string(action_kind_row(kind).member)] = std::move(text);
            return object;
        }
        // Steps ctrl-c and down three times come out as the bare text "ctrl-c down*3".
        return text;
    }
    Json operator()(const ActionTagged::ActionSequence& a) const {
        Json object = object_with_kind(kind);
        Json actions = Json::array();
        // Each element takes its own keymap form, so one array can mix texts and objects: ctrl-c
        // followed by noop gives ["ctrl-c", "noop"].
        for (const auto& element : a.actions) actions.push_back(value_of(element));
        object[std::string(action_kind_row(kind).member)] = std::move(actions);
        return object;
    }
    Json operator()(const ActionTagged::Noop&) const { return "noop"; }
    // Every other kind, from its row.
    template <typename Alternative>
    Json operator()(const Alternative& a) const {
        // The row is looked up by type at compile time, so only the matching branch below is
        // instantiated and member_of is not needed for a kind that has no member.
        constexpr ActionKindRow row = action_kind_row(kind_of<Alternative>);
        Json object = object_with_kind(kind);
        if constexpr (row.member_kind == ActionMember::text) {
            object[std::string(row.member)] = member_of(a);
        } else if constexpr (row.member_kind == ActionMember::optional_text) {
            // An unset text leaves the member out altogether instead of writing null.
            if (const auto& text = member_of(a)) object[std::string(row.member)] = *text;
        } else {
            // A new member kind that gets no branch here stops the build instead of being written
            // without its member.
            static_assert(row.member_kind == ActionMember::none);
        }
        return object;
    }
};

Json value_of(const ActionTagged& action) {
    return std::visit(ActionValue{action.kind()}, action.value);
}

Json clause_value(const WhenClauseRaw& clause) {
    Json object = Json::object();
    object["apps"] = clause.apps;
    object["action"] = value_of(clause.action);
    return object;
}

// Adds "when" and "label" when set.
void append_when_and_label(Json& object, const When& when,
                           const std::optional<std::string>& label) {
    // A `when` holding std::monostate matches neither branch, so no "when" member appears.
    if (const auto* one = std::get_if<WhenClauseRaw>(&when)) {
        object["when"] = clause_value(*one);
    } else if (const auto* many = std::get_if<WhenClauses>(&when)) {
        // Started as an explicit array so that an empty list is written as [] and stays distinct
        // from no "when" at all.
        Json clauses = Json::array();
        for (const auto& clause : *many) clauses.push_back(clause_value(clause));
        object["when"] = std::move(clauses);
    }
    if (label) object["label"] = *label;
}

// `text` must hold a string; the caller tests is_string() first.
bool is_directive_word(const Json& text) {
    const auto& s = text.get_ref<const std::string&>();
    return s == "continue" || s == "block" || s == "pass_to_os";
}

// The visitor for the kinds of a binding. Plain actions and directives can shrink to a bare text;
// the other kinds are objects marked by "type".
struct BindingValue {
    Json operator()(const BindingKind::Action& b) const {
        Json action = value_of(b.action);
        const bool bare = std::holds_alternative<std::monostate>(b.when) && !b.label;
        // A bare text that is a directive word would read back as that directive.
        if (bare && !(action.is_string() && is_directive_word(action))) return action;
        Json object = Json::object();
        if (action.is_string()) {
            // The text "noop" can only come from the noop action here, since ActionValue writes a
            // key sequence spelled that way as an object.
            if (action.get_ref<const std::string&>() == "noop") {
                object["action"] = "noop";
            } else {
                object["action"] = "send_keys";
                object["keys"] = std::move(action);
            }
        } else {
            // An action that is already an object becomes the binding itself, and "when" and
            // "label" join its members. They must be added after this assignment, which replaces
            // the whole object.
            object = std::move(action);
        }
        append_when_and_label(object, b.when, b.label);
        return object;
    }
    Json operator()(const BindingKind::Complex& b) const {
        Json object = Json::object();
        object["type"] = "complex";
        object["trigger"] = trigger_name(b.trigger);
        // Here the action is nested under "action" instead of merged into the binding, so its
        // members stay apart from "type" and "trigger".
        object["action"] = value_of(b.action);
        append_when_and_label(object, b.when, b.label);
        return object;
    }
    Json operator()(Directive d) const { return directive_name(d); }
    Json operator()(const BindingKind::ModTap& b) const {
        Json object = Json::object();
        object["type"] = "mod_tap";
        object["tap"] = value_of(b.tap);
        object["timeout_ms"] = b.timeout_ms.count();
        return object;
    }
    Json operator()(const BindingKind::TapHold& b) const {
        Json object = Json::object();
        object["type"] = "tap_hold";
        object["tap"] = value_of(b.tap);
        object["hold"] = value_of(b.hold);
        object["timeout_ms"] = b.timeout_ms.count();
        return object;
    }
    Json operator()(const BindingKind::LongPress& b) const {
        Json object = Json::object();
        object["type"] = "long_press";
        object["short"] = value_of(b.short_);
        object["long"] = value_of(b.long_);
        object["threshold_ms"] = b.threshold_ms.count();
        return object;
    }
};

// The application ids are written only for auto_app; ids held by another activation type are
// dropped.
Json activation_value(const LayerActivation& activation) {
    Json object = Json::object();
    object["type"] = activation_type_name(activation.type);
    if (activation.type == ActivationType::auto_app) object["bundle_ids"] = activation.bundle_ids;
    return object;
}

// A key given twice keeps its first place and takes the later value, as `object[key] = value`
// would; appended through an index of our own, since that operator searches the ordered object
// linearly, which is quadratic in a layer's bindings.
Json bindings_value(const std::vector<Binding>& bindings) {
    Json object = Json::object();
    // Reaches the vector of pairs beneath the ordered object, so members can be appended without a
    // search. From here on this function itself must keep the keys unique.
    auto& members = static_cast<Json::object_t::Container&>(object.get_ref<Json::object_t&>());
    members.reserve(bindings.size());
    // Maps each key to its index in `members`. The views refer to the keys in `bindings`, which
    // stay put throughout the loop.
    std::unordered_map<std::string_view, std::size_t> place;
    place.reserve(bindings.size());
    for (const auto& binding : bindings) {
        Json value = std::visit(BindingValue{}, binding.kind.value);
        // members.size() is the index a new key is about to get. For keys a, b, a the third pass
        // finds a at index 0 and overwrites that value, leaving a with the later value, then b.
        const auto [at, fresh] = place.try_emplace(binding.key, members.size());
        if (fresh) {
            members.emplace_back(binding.key, std::move(value));
        } else {
            members[at->second].second = std::move(value);
        }
    }
    return object;
}

Json layer_value(const Layer& layer) {
    Json object = Json::object();
    object["id"] = layer.id;
    if (layer.name) object["name"] = *layer.name;
    object["activation"] = activation_value(layer.activation);
    object["on_miss"] = directive_name(layer.on_miss);
    if (!layer.enabled) object["enabled"] = false;
    object["bindings"] = bindings_value(layer.bindings);
    return object;
}

// With no tap and the default 200 ms the value shrinks to the alias text, such as "dv". With 250
// ms it is {"alias": "dv", "timeout_ms": 250}.
Json custom_modifier_value(const CustomModifier& modifier) {
    if (!modifier.tap && modifier.timeout_ms == DEFAULT_CUSTOM_MODIFIER_TIMEOUT)
        return modifier.alias;
    Json object = Json::object();
    object["alias"] = modifier.alias;
    if (modifier.tap) object["tap"] = value_of(*modifier.tap);
    if (modifier.timeout_ms != DEFAULT_CUSTOM_MODIFIER_TIMEOUT)
        object["timeout_ms"] = modifier.timeout_ms.count();
    return object;
}

}  // namespace

// Turns whatever value_of throws as a std::exception into an Error, so callers deal with one kind
// of failure.
std::expected<Json, Error> action_value(const ActionTagged& action) {
    try {
        return value_of(action);
    } catch (const std::exception& e) {
        return std::unexpected(Error{e.what()});
    }
}

std::expected<Json, Error> config_to_value(const Config& config) {
    try {
        Json root = Json::object();
        root["version"] = to_string(config.version);
        Json modifiers = Json::object();
        for (const auto* entry : sorted_entries(config.custom_modifiers)) {
            if (!is_plain(entry->first, entry->second))
                modifiers[entry->first] = custom_modifier_value(entry->second);
        }
        // Tested after the loop because a map with entries can still yield nothing when all of
        // them are plain.
        if (!modifiers.empty()) root["custom_modifiers"] = std::move(modifiers);
        if (!config.vars.empty()) {
            Json vars = Json::object();
            for (const auto* entry : sorted_entries(config.vars))
                vars[entry->first] = entry->second;
            root["vars"] = std::move(vars);
        }
        Json layers = Json::array();
        for (const auto& layer : config.layers) layers.push_back(layer_value(layer));
        root["layers"] = std::move(layers);
        // Tests whether a timeout is present, not its size, so a timeout of zero is still written.
        if (config.key_sequence_timeout_ms)
            root["key_sequence_timeout_ms"] = config.key_sequence_timeout_ms->count();
        if (config.experimental_actions) root["experimental_actions"] = true;
        return root;
    } catch (const std::exception& e) {
        // Building values allocates; nothing else here throws.
        return std::unexpected(Error{e.what()});
    }
}

}  // namespace velto_lib::layer_schema
