/*
 * Builds the keymap model from parsed JSON, from the root down through layers and bindings, and
 * returns the first error it meets. read_config hands the layers to read_layer, whose bindings go
 * through read_bindings to read_binding_value; that one sorts texts from objects, and objects with
 * a known "type" are read by a table row. Actions and when clauses are left to the action reader,
 * with one ReadContext passed down all the way to gather unknown action names. Unknown members of
 * the root, of layers and of typed bindings are skipped.
 */
#include "velto-lib/layer_schema/config_reader.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "velto-lib/json/json_reader.hpp"
#include "velto-lib/json/read_error.hpp"
#include "velto-lib/layer_schema/key_syntax_parser.hpp"

namespace velto_lib::layer_schema {
namespace {

using json::Json;

constexpr std::string_view EXPECT_CONFIG = "struct Config";
constexpr std::string_view EXPECT_LAYER = "struct Layer";
constexpr std::string_view EXPECT_ACTIVATION = "internally tagged enum LayerActivation";
constexpr std::string_view EXPECT_BINDING =
    "a string shorthand (directive keyword or key syntax) or a binding object";
// This text and the next are the whole error message, unlike the EXPECT_ texts, which are handed
// to the JSON helpers as a description of what was expected.
constexpr std::string_view WHEN_SHAPE_ERROR =
    "when must be an object (single clause) or array (multiple clauses)";
constexpr std::string_view BINDING_OBJECT_ERROR =
    "binding object must have either a \"type\" field (for temporal bindings) or an \"action\" "
    "field (for action type)";

// Same order as `Directive` and `ActivationType` and `ComplexTrigger`.
constexpr std::array<std::string_view, 3> DIRECTIVE_NAMES = {"continue", "block", "pass_to_os"};
constexpr std::array<std::string_view, 3> ACTIVATION_NAMES = {"base", "manual", "auto_app"};
constexpr std::array<std::string_view, 4> TRIGGER_NAMES = {"down", "up", "hold", "double_tap"};

// Repeats the directives because a typed object can spell them too: {"type": "block"} gives the
// same binding as the text "block".
enum class BindingType : std::uint8_t {
    action,
    complex,
    continue_,
    block,
    pass_to_os,
    mod_tap,
    tap_hold,
    long_press,
};

// One "type" of binding object. `required` are the members it must have, in the order a missing
// one is reported; "trigger" is read as a trigger, every other one as an action. `timing` is the
// optional duration member, `timing_default` its value when absent. Members a type does not name
// are ignored.
struct BindingTypeRow {
    BindingType type;
    std::string_view name;
    std::array<std::string_view, 2> required;
    std::string_view timing;
    Millis timing_default;
};

// Slots of `required` that a row leaves out are empty texts, which read_tagged passes over. Rows
// are found by name and handled by `type`, so they may stand in any order.
constexpr std::array<BindingTypeRow, 8> BINDING_TYPES{{
    {BindingType::action, "action", {"action"}, {}, {}},
    {BindingType::complex, "complex", {"trigger", "action"}, {}, {}},
    {BindingType::continue_, "continue", {}, {}, {}},
    {BindingType::block, "block", {}, {}, {}},
    {BindingType::pass_to_os, "pass_to_os", {}, {}, {}},
    {BindingType::mod_tap, "mod_tap", {"tap"}, "timeout_ms", DEFAULT_TAP_TIMEOUT},
    {BindingType::tap_hold, "tap_hold", {"tap", "hold"}, "timeout_ms", DEFAULT_TAP_TIMEOUT},
    {BindingType::long_press,
     "long_press",
     {"short", "long"},
     "threshold_ms",
     DEFAULT_LONG_PRESS_THRESHOLD},
}};

// The result points into the constant table, so it stays valid. The match is exact, and null makes
// read_binding_object try the "action" form instead.
const BindingTypeRow* find_binding_type(std::string_view name) {
    for (const BindingTypeRow& row : BINDING_TYPES)
        if (row.name == name) return &row;
    return nullptr;
}

// Passes on the error of one result type as the error of another. Call it only once `result` is
// known to have failed, and return at once, since the error is moved out.
template <typename T>
std::unexpected<Error> fail(std::expected<T, Error>& result) {
    return std::unexpected(std::move(result.error()));
}

// An unsigned 32-bit decimal: at most one leading "+", then one or more ASCII digits only.
std::optional<std::uint32_t> parse_version_number(std::string_view text) {
    // "+7" reads as 7, while "++7" fails at the second sign, which is no digit.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Refuses both an empty text and a lone "+", which would otherwise read as 0.
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // The 64-bit type leaves room to step first and check afterwards: `value` is at most
        // 4294967295 here, so ten times that plus 9 still fits. "4294967295" is accepted and
        // "4294967296" is refused.
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::expected<Millis, Error> read_millis(const Json& value) {
    auto count = json::read_u64(value, "u64");
    if (!count) return fail(count);
    return Millis{*count};
}

std::expected<LayerActivation, Error> read_activation(const Json& value) {
    auto type = json::read_tag(value, "type", ACTIVATION_NAMES, EXPECT_ACTIVATION);
    if (!type) return fail(type);
    LayerActivation activation{.type = static_cast<ActivationType>(*type), .bundle_ids = {}};
    // For base and manual a "bundle_ids" member is not looked at, so its contents cannot cause an
    // error; for auto_app it must be there.
    if (activation.type != ActivationType::auto_app) return activation;
    const auto it = value.find("bundle_ids");
    if (it == value.end()) return std::unexpected(json::missing_field("bundle_ids"));
    auto ids = json::read_seq(*it, [](const Json& id) { return json::read_string(id); });
    if (!ids) return fail(ids);
    activation.bundle_ids = std::move(*ids);
    return activation;
}

// An object gives the single-clause form and an array the list form, even when the array has one
// element or none. One bad clause fails the whole condition.
std::expected<When, Error> read_when(const Json& value, ReadContext& context) {
    if (value.is_object()) {
        auto clause = read_when_clause(value, context);
        if (!clause) return fail(clause);
        return When{std::move(*clause)};
    }
    if (value.is_array()) {
        WhenClauses clauses;
        clauses.reserve(value.size());
        for (const Json& element : value) {
            auto clause = read_when_clause(element, context);
            if (!clause) return fail(clause);
            clauses.push_back(std::move(*clause));
        }
        return When{std::move(clauses)};
    }
    return std::unexpected(Error{std::string(WHEN_SHAPE_ERROR)});
}

// A "type"d binding object, read as its row says; members are read in document order.
std::expected<BindingKind, Error> read_tagged(const Json& object, const BindingTypeRow& row,
                                              When when, std::optional<std::string> label,
                                              ReadContext& context) {
    std::optional<ComplexTrigger> trigger;
    // For "complex", whose `required` is {"trigger", "action"}, the action lands in actions[1] and
    // actions[0] stays empty.
    std::array<std::optional<ActionTagged>, 2> actions;  // by position in `row.required`
    std::optional<Millis> timing;
    for (const auto& [name, member] : object.items()) {
        const std::string_view n = name;
        // An empty name would equal the unused slots of `required` and be read as an action.
        if (n.empty()) continue;
        // Types without a duration have an empty `timing`, so a "timeout_ms" on such a binding
        // falls through and is ignored.
        if (!row.timing.empty() && n == row.timing) {
            auto millis = read_millis(member);
            if (!millis) return fail(millis);
            timing = *millis;
            continue;
        }
        for (std::size_t i = 0; i < row.required.size(); ++i) {
            if (row.required[i] != n) continue;
            if (n == "trigger") {
                auto read = json::read_unit_enum<ComplexTrigger>(member, TRIGGER_NAMES);
                if (!read) return fail(read);
                trigger = *read;
            } else {
                auto action = read_action(member, context);
                if (!action) return fail(action);
                actions[i] = std::move(*action);
            }
        }
    }
    // Runs after the whole object has been read, so a malformed member is reported before a
    // missing one. A tap_hold with neither "tap" nor "hold" reports "tap".
    for (std::size_t i = 0; i < row.required.size(); ++i) {
        const std::string_view name = row.required[i];
        const bool present = name == "trigger" ? trigger.has_value() : actions[i].has_value();
        if (!name.empty() && !present) return std::unexpected(json::missing_field(name));
    }

    // A mod_tap without "timeout_ms" gets 200 and a long_press without "threshold_ms" gets 500.
    // The types without a duration do not use the value.
    const Millis duration = timing.value_or(row.timing_default);
    // The loop above has made sure that the required slots are filled, which is what allows the
    // optionals to be dereferenced here. The indices follow the positions in `required`, so a
    // change to a row needs the same change in its case.
    switch (row.type) {
        case BindingType::action:
            return BindingKind{
                BindingKind::Action{std::move(*actions[0]), std::move(when), std::move(label)}};
        case BindingType::complex:
            return BindingKind{BindingKind::Complex{*trigger, std::move(*actions[1]),
                                                    std::move(when), std::move(label)}};
        case BindingType::continue_:
            return BindingKind{Directive::continue_};
        case BindingType::block:
            return BindingKind{Directive::block};
        case BindingType::pass_to_os:
            return BindingKind{Directive::pass_to_os};
        case BindingType::mod_tap:
            return BindingKind{BindingKind::ModTap{std::move(*actions[0]), duration}};
        case BindingType::tap_hold:
            return BindingKind{
                BindingKind::TapHold{std::move(*actions[0]), std::move(*actions[1]), duration}};
        case BindingType::long_press:
            return BindingKind{
                BindingKind::LongPress{std::move(*actions[0]), std::move(*actions[1]), duration}};
    }
    return BindingKind{Directive::continue_};  // only reached with a corrupted type value
}

// "when" and "label" are read before the type is looked at, so a malformed one fails the binding
// even where the result does not keep it, as with "block" or "mod_tap".
std::expected<BindingKind, Error> read_binding_object(const Json& object, ReadContext& context) {
    When when;
    if (const auto it = object.find("when"); it != object.end()) {
        auto read = read_when(*it, context);
        if (!read) return fail(read);
        when = std::move(*read);
    }
    std::optional<std::string> label;
    if (const auto it = object.find("label"); it != object.end()) {
        auto read = json::read_string(*it);
        if (!read) return fail(read);
        label = std::move(*read);
    }
    // A missing, non-string or unknown "type" is no error yet: the object may still qualify by its
    // "action" name below.
    if (const auto it = object.find("type"); it != object.end() && it->is_string()) {
        if (const auto* row = find_binding_type(it->get_ref<const std::string&>()))
            return read_tagged(object, *row, std::move(when), std::move(label), context);
    }
    // Here the binding object is itself the action object: "action" names the kind, and the kind's
    // own member stands beside "when" and "label". In a typed binding the "action" member holds a
    // complete action instead, so a string there is key syntax or "noop".
    if (const auto it = object.find("action"); it != object.end() && it->is_string()) {
        auto action = read_action(object, context);
        if (!action) return fail(action);
        return BindingKind{
            BindingKind::Action{std::move(*action), std::move(when), std::move(label)}};
    }
    return std::unexpected(Error{std::string(BINDING_OBJECT_ERROR)});
}

std::expected<BindingKind, Error> read_binding_value(const Json& value, ReadContext& context) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        // The index found becomes the enum value, so "pass_to_os" at index 2 gives Directive 2;
        // this is why the name table must follow the enum. Directive words are matched first and
        // so never parsed as keys.
        if (const auto index = json::find_name(DIRECTIVE_NAMES, text))
            return BindingKind{static_cast<Directive>(*index)};
        // Bindings written as a text have no condition and no label; those need the object form.
        if (text == "noop") return BindingKind{BindingKind::Action{ActionTagged::Noop{}, {}, {}}};
        auto steps = parse_key_syntax(text);
        if (!steps) return fail(steps);
        return BindingKind{
            BindingKind::Action{ActionTagged::KeySequence{std::move(*steps)}, {}, {}}};
    }
    if (value.is_object()) return read_binding_object(value, context);
    return std::unexpected(json::invalid_type(value, EXPECT_BINDING));
}

// "id", "on_miss" and "bindings" are required, and the first of them that is absent is reported in
// that order. The other members keep the defaults of Layer, such as a base activation and
// `enabled` true.
std::expected<Layer, Error> read_layer(const Json& value, ReadContext& context) {
    if (!value.is_object()) return std::unexpected(json::invalid_type(value, EXPECT_LAYER));
    Layer layer;
    bool has_id = false;
    // `on_miss` starts as continue_, so its value alone could not show that the member was
    // missing.
    bool has_on_miss = false;
    bool has_bindings = false;
    for (const auto& [name, member] : value.items()) {
        if (name == "id") {
            auto id = json::read_string(member);
            if (!id) return fail(id);
            layer.id = std::move(*id);
            has_id = true;
        } else if (name == "name") {
            auto text =
                json::read_optional(member, [](const Json& v) { return json::read_string(v); });
            if (!text) return fail(text);
            layer.name = std::move(*text);
        } else if (name == "activation") {
            auto activation = read_activation(member);
            if (!activation) return fail(activation);
            layer.activation = std::move(*activation);
        } else if (name == "on_miss") {
            auto on_miss = json::read_unit_enum<OnMiss>(member, DIRECTIVE_NAMES);
            if (!on_miss) return fail(on_miss);
            layer.on_miss = *on_miss;
            has_on_miss = true;
        } else if (name == "bindings") {
            auto bindings = read_bindings(member, context);
            if (!bindings) return fail(bindings);
            layer.bindings = std::move(*bindings);
            has_bindings = true;
        } else if (name == "enabled") {
            auto enabled = json::read_bool(member);
            if (!enabled) return fail(enabled);
            layer.enabled = *enabled;
        }
    }
    if (!has_id) return std::unexpected(json::missing_field("id"));
    if (!has_on_miss) return std::unexpected(json::missing_field("on_miss"));
    if (!has_bindings) return std::unexpected(json::missing_field("bindings"));
    return layer;
}

}  // namespace

std::expected<KeymapVersion, Error> parse_config_version(const Json& value) {
    auto text = json::read_string(value);
    if (!text) return fail(text);
    // `whole` and the pieces cut from it are views into `text`, which must stay alive and
    // unchanged until the error messages below are formatted.
    const std::string_view whole = *text;
    const auto point = whole.find('.');
    // Without a point, `point` is npos and substr takes the whole text.
    const std::string_view major_text = whole.substr(0, point);
    // A missing minor counts as 0, so "2" is 2.0. "2." has an empty minor and "1.2.3" has the
    // minor "2.3"; both are refused.
    const std::string_view minor_text =
        point == std::string_view::npos ? std::string_view("0") : whole.substr(point + 1);
    const auto major = parse_version_number(major_text);
    if (!major)
        return std::unexpected(Error{fmt::format("invalid version major: '{}'", major_text)});
    const auto minor = parse_version_number(minor_text);
    if (!minor)
        return std::unexpected(Error{fmt::format("invalid version minor: '{}'", minor_text)});
    // Tested after both numbers have been parsed, so "0.x" reports its minor and "0.1" reports
    // this.
    if (*major == 0) return std::unexpected(Error{"version major must be >= 1"});
    return KeymapVersion{.major = *major, .minor = *minor};
}

std::expected<std::vector<Binding>, Error> read_bindings(const Json& value, ReadContext& context) {
    if (!value.is_object()) return std::unexpected(json::invalid_type(value, json::EXPECT_MAP));
    std::vector<Binding> bindings;
    bindings.reserve(value.size());
    for (const auto& [key, member] : value.items()) {
        auto kind = read_binding_value(member, context);
        if (!kind) return fail(kind);
        // The key is stored as written and not checked as key syntax here. Entries stay in the
        // order in which the object yields them.
        bindings.push_back(Binding{key, std::move(*kind)});
    }
    return bindings;
}

// The first failing member ends the read, so a bad layer that comes before the version is reported
// first. Absence of "version" or "layers" is tested only after the loop.
std::expected<Config, Error> read_config(const Json& value, ReadContext& context) {
    if (!value.is_object()) return std::unexpected(json::invalid_type(value, EXPECT_CONFIG));
    Config config;
    bool has_version = false;
    bool has_layers = false;
    for (const auto& [name, member] : value.items()) {
        if (name == "version") {
            auto version = parse_config_version(member);
            if (!version) return fail(version);
            config.version = *version;
            has_version = true;
        } else if (name == "custom_modifiers") {
            if (auto r =
                    json::assign(config.custom_modifiers, read_custom_modifiers(member, context));
                !r)
                return fail(r);
        } else if (name == "vars") {
            if (auto r = json::assign(config.vars, read_vars(member)); !r) return fail(r);
        } else if (name == "layers") {
            auto layers = json::read_seq(
                member, [&](const Json& layer) { return read_layer(layer, context); });
            if (!layers) return fail(layers);
            config.layers = std::move(*layers);
            has_layers = true;
        } else if (name == "key_sequence_timeout_ms") {
            // DEFAULT_KEY_SEQUENCE_TIMEOUT is not filled in when the member is absent; the field
            // stays unset, and whoever uses the Config has to apply the default.
            auto timeout = json::read_optional(member, read_millis);
            if (!timeout) return fail(timeout);
            config.key_sequence_timeout_ms = *timeout;
        } else if (name == "experimental_actions") {
            auto flag = json::read_bool(member);
            if (!flag) return fail(flag);
            config.experimental_actions = *flag;
        }
    }
    if (!has_version) return std::unexpected(json::missing_field("version"));
    if (!has_layers) return std::unexpected(json::missing_field("layers"));
    return config;
}

// For callers with no use for the warnings: unknown actions still become noop, but their names are
// dropped with the local context.
std::expected<Config, Error> read_config(const Json& value) {
    ReadContext discarded;
    return read_config(value, discarded);
}

}  // namespace velto_lib::layer_schema
