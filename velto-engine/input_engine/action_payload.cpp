/*
 * Turns a keymap action into a trigger name with JSON parameters, or into a flat list of key
 * presses. Key combos take one path in both forms: the steps are unrolled by their repeat counts,
 * the key and modifier names are looked up in two constant tables, and the result is written as
 * [key, [modifiers]]. The two routes differ on a key name without a code: the direct route leaves
 * that combo out, the prepared route gives up the whole list. Nothing here keeps state between
 * calls.
 */
#include "velto-engine/input_engine/action_payload.hpp"

#include <array>
#include <utility>

#include "velto-engine/input_engine/key_alias.hpp"
#include "velto-lib/log/log.hpp"

namespace velto_engine::input_engine {
namespace {

constexpr std::string_view LOG_TARGET = "velto_engine::action_payload";

namespace ls = velto_lib::layer_schema;
using ls::KeyCombo;
using ls::KeyStep;

// One row of a lookup table. Several names may share a code, as "enter" and "return" both give 36,
// so a code can't be turned back into a single name.
struct NamedCode {
    std::string_view name;
    std::uint32_t code;
};

// The output vocabulary of keymap key names; narrower than the key names of the key-code table.
constexpr std::array<NamedCode, 102> KEY_CODES{{
    {"'", 39},        {",", 43},        {".", 47},          {"/", 44},
    {"0", 29},        {"1", 18},        {"2", 19},          {"3", 20},
    {"4", 21},        {"5", 23},        {"6", 22},          {"7", 26},
    {"8", 28},        {"9", 25},        {";", 41},          {"=", 24},
    {"[", 33},        {"]", 30},        {"a", 0},           {"b", 11},
    {"c", 8},         {"d", 2},         {"e", 14},          {"f", 3},
    {"g", 5},         {"h", 4},         {"i", 34},          {"j", 38},
    {"k", 40},        {"l", 37},        {"m", 46},          {"n", 45},
    {"o", 31},        {"p", 35},        {"q", 12},          {"r", 15},
    {"s", 1},         {"t", 17},        {"u", 32},          {"v", 9},
    {"w", 13},        {"x", 7},         {"y", 16},          {"z", 6},
    {"up", 126},      {"down", 125},    {"left", 123},      {"right", 124},
    {"home", 115},    {"end", 119},     {"pageup", 116},    {"pagedown", 121},
    {"tab", 48},      {"space", 49},    {"enter", 36},      {"return", 36},
    {"esc", 53},      {"escape", 53},   {"backspace", 51},  {"delete", 117},
    {"minus", 27},    {"backtick", 50}, {"backslash", 42},  {"caps", 57},
    {"f1", 122},      {"f2", 120},      {"f3", 99},         {"f4", 118},
    {"f5", 96},       {"f6", 97},       {"f7", 98},         {"f8", 100},
    {"f9", 101},      {"f10", 109},     {"f11", 103},       {"f12", 111},
    {"f13", 105},     {"f14", 107},     {"f15", 113},       {"f16", 106},
    {"f17", 64},      {"f18", 79},      {"f19", 80},        {"f20", 90},
    {"kp_0", 82},     {"kp_1", 83},     {"kp_2", 84},       {"kp_3", 85},
    {"kp_4", 86},     {"kp_5", 87},     {"kp_6", 88},       {"kp_7", 89},
    {"kp_8", 91},     {"kp_9", 92},     {"kp_decimal", 65}, {"kp_multiply", 67},
    {"kp_plus", 69},  {"kp_clear", 71}, {"kp_divide", 75},  {"kp_enter", 76},
    {"kp_minus", 78}, {"kp_equal", 81},
}};

// Left and right variants carry the same code as the plain name, so the side is lost from here on:
// "shift_left" and "shift_right" both give 56.
constexpr std::array<NamedCode, 13> MODIFIER_CODES{{
    {"fn", 63},
    {"alt", 58},
    {"alt_left", 58},
    {"alt_right", 58},
    {"ctrl", 59},
    {"ctrl_left", 59},
    {"ctrl_right", 59},
    {"super", 55},
    {"super_left", 55},
    {"super_right", 55},
    {"shift", 56},
    {"shift_left", 56},
    {"shift_right", 56},
}};

// The lookup result is dereferenced unchecked, so a row added to either table must hold a code
// that key_from_code accepts; otherwise this is undefined behaviour.
VirtualKey as_key(std::uint32_t code) {
    // Every code of the two tables is a valid key code.
    return *velto_lib::key::key_from_code(code);
}

// A name without a modifier code is dropped without a log line, and the combo is still sent with
// the rest. Order and duplicates are kept: "alt_left" with "alt_right" gives 58 twice.
std::vector<VirtualKey> modifier_codes(const KeyCombo& combo) {
    std::vector<VirtualKey> out;
    out.reserve(combo.modifiers.size());
    for (const std::string& name : combo.modifiers)
        if (const auto code = modifier_code_of_name(name)) out.push_back(*code);
    return out;
}

// Calls `each(combo)` for every combo of the steps in output order: steps in order, each as
// often as its repeat count, its combos in order. Stops early when `each` returns false.
template <typename Each>
bool for_each_output_combo(const std::vector<KeyStep>& steps, Each&& each) {
    // The whole combo list of a step is repeated, not each combo by itself: combos a, b with
    // repeat 2 come out as a b a b. A repeat of 0 yields nothing.
    for (const KeyStep& step : steps)
        for (std::uint32_t r = 0; r < step.repeat; ++r)
            for (const KeyCombo& combo : step.combos)
                if (!each(combo)) return false;
    return true;
}

// For example, "c" with "ctrl" becomes [8, [59]]. Without modifiers the inner array is still
// present, as in [8, []].
Json key_step_value(VirtualKey key, const std::vector<VirtualKey>& modifiers) {
    Json mods = Json::array();
    for (VirtualKey m : modifiers) mods.push_back(velto_lib::key::code(m));
    return Json::array({velto_lib::key::code(key), std::move(mods)});
}

// "send_key" with [step] when there is exactly one step, else "send_key_sequence" with [[...]].
ActionTriggerData key_output_trigger(Json steps) {
    // An empty list also takes the sequence form, so its single parameter is an empty array.
    if (steps.size() == 1) return {"send_key", {std::move(steps.front())}};
    return {"send_key_sequence", {std::move(steps)}};
}

Json text(const std::string& value) {
    return Json(value);
}

}  // namespace

// Aliases are not resolved here, unlike in modifier_code_of_name; a name has to stand in the table
// exactly as written.
std::optional<VirtualKey> key_code_of_name(std::string_view name) noexcept {
    for (const NamedCode& entry : KEY_CODES)
        if (entry.name == name) return as_key(entry.code);
    return std::nullopt;
}

std::optional<VirtualKey> modifier_code_of_name(std::string_view name) noexcept {
    const std::string_view resolved = resolve_key_alias(name);
    for (const NamedCode& entry : MODIFIER_CODES)
        if (entry.name == resolved) return as_key(entry.code);
    return std::nullopt;
}

// The returned 0 is also the real code of "a", so a caller can't tell an unknown name from the
// result alone.
std::uint32_t f13_name_to_keycode(std::string_view name) {
    if (const auto code = key_code_of_name(name)) return velto_lib::key::code(*code);
    VLOG_WARN(LOG_TARGET, "f13_name_to_keycode: unknown key name: {}", name);
    return 0;
}

// Calls itself for the members of an action sequence, so nested sequences become nested lists of
// the same shape.
ActionTriggerData action_trigger_payload(const ActionTagged& action) {
    using A = ActionTagged;
    return std::visit(
        [](const auto& a) -> ActionTriggerData {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, A::KeySequence>) {
                Json steps = Json::array();
                for_each_output_combo(a.keys, [&](const KeyCombo& combo) {
                    const auto key = key_code_of_name(combo.key);
                    if (!key) {
                        VLOG_WARN(LOG_TARGET, "f13_name_to_keycode: unknown key name: {}",
                                  combo.key);
                        // Returning true goes on to the next combo; false would end the walk and
                        // lose the keys that follow.
                        return true;
                    }
                    steps.push_back(key_step_value(*key, modifier_codes(combo)));
                    return true;
                });
                // The form is chosen by the steps that were kept, not by those configured: two
                // combos of which one is unknown go out as "send_key".
                return key_output_trigger(std::move(steps));
            } else if constexpr (std::is_same_v<T, A::ActionSequence>) {
                Json list = Json::array();
                for (const ActionTagged& sub : a.actions) {
                    ActionTriggerData inner = action_trigger_payload(sub);
                    Json params = Json::array();
                    // The parameters are moved one by one into a JSON array, because the outer
                    // trigger nests each member as an object with "action" and "params". `inner`
                    // is local, so emptying it costs nothing.
                    for (Json& p : inner.params) params.push_back(std::move(p));
                    list.push_back(Json::object(
                        {{"action", std::move(inner.name)}, {"params", std::move(params)}}));
                }
                return {std::string(ls::action_kind_row(ls::kind_of<T>).trigger_name),
                        {std::move(list)}};
            } else {
                // Every other kind, from its row.
                constexpr ls::ActionKindRow row = ls::action_kind_row(ls::kind_of<T>);
                // The row is a compile-time constant, so each kind compiles only the branch that
                // fits its member.
                std::string name(row.trigger_name);
                if constexpr (row.member_kind == ls::ActionMember::text) {
                    return {std::move(name), {text(ls::member_of(a))}};
                } else if constexpr (row.member_kind == ls::ActionMember::optional_text) {
                    const auto& text_member = ls::member_of(a);
                    // An absent text is passed as null rather than left out, so the parameter list
                    // has one entry either way.
                    return {std::move(name), {text_member ? text(*text_member) : Json(nullptr)}};
                } else {
                    // A new member kind stops the build here until it gets a branch of its own.
                    static_assert(row.member_kind == ls::ActionMember::none);
                    return {std::move(name), {}};
                }
            }
        },
        action.value);
}

// A key sequence without combos gives an empty list, which is different from no list at all.
std::optional<std::vector<PreparedKey>> prepare_key_list(const ActionTagged& action) {
    const auto* keys = std::get_if<ActionTagged::KeySequence>(&action.value);
    if (!keys) return std::nullopt;
    std::vector<PreparedKey> out;
    const bool complete = for_each_output_combo(keys->keys, [&](const KeyCombo& combo) {
        const auto key = key_code_of_name(combo.key);
        // Stops at the first unknown key, without a warning; the combos gathered so far are then
        // discarded, so a partial list is never returned.
        if (!key) return false;
        out.push_back({modifier_codes(combo), *key});
        return true;
    });
    if (!complete) return std::nullopt;
    return out;
}

// Uses the same step and trigger helpers as action_trigger_payload, so when every key name is
// known both give the same payload for the same action.
ActionTriggerData prepared_payload(const std::vector<PreparedKey>& keys) {
    Json steps = Json::array();
    for (const PreparedKey& k : keys) steps.push_back(key_step_value(k.key, k.modifiers));
    return key_output_trigger(std::move(steps));
}

}  // namespace velto_engine::input_engine
