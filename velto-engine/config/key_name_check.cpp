/*
 * Turns key text such as "ctrl-shift-a space" into combos, or into the first fault found in it.
 * The text is trimmed and split at spaces into steps, and each step at hyphens, where the last
 * piece is the key and the earlier ones are modifiers. Keys inside actions are written back to
 * text and take the same path, but there the findings are collected instead of ending the check. A
 * fault carries the names as written and a suggestion code; wording it, in English or as
 * translated HTML, is a separate later step. All lookups share tables that are built on first use.
 */
#include "velto-engine/config/key_name_check.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "velto-engine/i18n/html_escape.hpp"
#include "velto-engine/i18n/translation.hpp"
#include "velto-engine/input_engine/key_alias.hpp"
#include "velto-lib/key/modifier_rank.hpp"
#include "velto-lib/utils/ascii_case.hpp"
#include "velto-lib/utils/white_space.hpp"

namespace velto_engine::config {

namespace {

// The named keys besides the 26 letters; exact and case-sensitive. Narrower than the key names of
// the key-code table: side-specific modifier keys, for one, are no keys here.
constexpr std::array<std::string_view, 74> NAMED_KEYS = {
    "0",         "1",          "2",        "3",        "4",       "5",         "6",
    "7",         "8",          "9",        "space",    "enter",   "tab",       "esc",
    "backspace", "delete",     "caps",     "up",       "down",    "left",      "right",
    "home",      "end",        "pageup",   "pagedown", "f1",      "f2",        "f3",
    "f4",        "f5",         "f6",       "f7",       "f8",      "f9",        "f10",
    "f11",       "f12",        "f13",      "f14",      "f15",     "f16",       "f17",
    "f18",       "f19",        "f20",      "[",        "]",       "/",         "=",
    ",",         ".",          ";",        "'",        "minus",   "backslash", "backtick",
    "kp_0",      "kp_1",       "kp_2",     "kp_3",     "kp_4",    "kp_5",      "kp_6",
    "kp_7",      "kp_8",       "kp_9",     "kp_enter", "kp_plus", "kp_minus",  "kp_multiply",
    "kp_divide", "kp_decimal", "kp_equal", "kp_clear",
};

// Matched exactly and case-sensitively. Being listed here does not make a name a key: "ctrl" alone
// is an invalid key unless the keymap declares it.
constexpr std::array<std::string_view, 24> OS_MODIFIERS = {
    "ctrl",       "shift",       "alt",      "super",     "cmd",        "win",
    "meta",       "opt",         "cmd_left", "cmd_right", "win_left",   "win_right",
    "meta_left",  "meta_right",  "opt_left", "opt_right", "ctrl_left",  "ctrl_right",
    "shift_left", "shift_right", "alt_left", "alt_right", "super_left", "super_right",
};

// `suggestion` is a code, not a text: key_suggestion_text() appends it to "config.key_suggestion."
// to find the translation.
struct ModifierHint {
    std::string_view name, suggestion;
};
// Consulted only once a name has failed as an OS modifier and as a declared one, so a keymap that
// declares "hyper" never sees this hint.
constexpr std::array<ModifierHint, 5> MODIFIER_HINTS = {{
    {"command", "use_super_or_cmd"},
    {"control", "use_ctrl"},
    {"option", "use_alt_or_opt"},
    {"windows", "use_super_or_win"},
    {"hyper", "define_custom_modifier"},
}};

// A misspelt key name, the suggestion code and its one parameter (none when `param` is empty).
struct KeyHint {
    // `param` names the placeholder and `value` fills it: "slash" gives the code use_literal with
    // literal set to "/".
    std::string_view name, suggestion, param, value;
};
// Names are kept in lower case because the second lookup uses the lowered input: "Return" is found
// as "return" and suggests enter. A name that is also a valid key would never be reached, as valid
// keys are accepted first. The shifted symbols follow the US layout, where @ is on 2.
constexpr std::array<KeyHint, 45> KEY_HINTS = {{
    {"slash", "use_literal", "literal", "/"},
    {"semicolon", "use_literal", "literal", ";"},
    {"comma", "use_literal", "literal", ","},
    {"period", "use_literal", "literal", "."},
    {"dot", "use_literal", "literal", "."},
    {"equal", "use_literal", "literal", "="},
    {"equals", "use_literal", "literal", "="},
    {"quote", "use_literal", "literal", "'"},
    {"bracketleft", "use_literal", "literal", "["},
    {"bracketright", "use_literal", "literal", "]"},
    {"?", "use_shift_combo", "correct", "shift-/"},
    {"!", "use_shift_combo", "correct", "shift-1"},
    {"@", "use_shift_combo", "correct", "shift-2"},
    {"#", "use_shift_combo", "correct", "shift-3"},
    {"$", "use_shift_combo", "correct", "shift-4"},
    {"%", "use_shift_combo", "correct", "shift-5"},
    {"^", "use_shift_combo", "correct", "shift-6"},
    {"&", "use_shift_combo", "correct", "shift-7"},
    {"*", "use_shift_combo", "correct", "shift-8"},
    {"(", "use_shift_combo", "correct", "shift-9"},
    {")", "use_shift_combo", "correct", "shift-0"},
    {"_", "use_shift_combo", "correct", "shift-minus"},
    {"+", "use_shift_combo", "correct", "shift-="},
    {"{", "use_shift_combo", "correct", "shift-["},
    {"}", "use_shift_combo", "correct", "shift-]"},
    {"|", "use_shift_combo", "correct", "shift-backslash"},
    {"~", "use_shift_combo", "correct", "shift-backtick"},
    {":", "use_shift_combo", "correct", "shift-;"},
    {"\"", "use_shift_combo", "correct", "shift-'"},
    {"<", "use_shift_combo", "correct", "shift-,"},
    {">", "use_shift_combo", "correct", "shift-."},
    {"return", "use_instead", "correct", "enter"},
    {"escape", "use_instead", "correct", "esc"},
    {"capslock", "use_instead", "correct", "caps"},
    {"arrowup", "use_instead", "correct", "up"},
    {"arrowdown", "use_instead", "correct", "down"},
    {"arrowleft", "use_instead", "correct", "left"},
    {"arrowright", "use_instead", "correct", "right"},
    {"bksp", "use_instead", "correct", "backspace"},
    {"hyphen", "use_instead", "correct", "minus"},
    {"dash", "use_instead", "correct", "minus"},
    {"grave", "use_instead", "correct", "backtick"},
    {"\\", "use_backslash", "", ""},
    {"`", "use_backtick_literal", "", ""},
    {"del", "use_delete_or_backspace", "", ""},
}};

// Built once, by whichever thread comes first (a function-local static); read-only afterwards.
struct Tables {
    // The views in these tables own nothing; they point into the constant arrays and string
    // literals, which last for the whole program.
    std::unordered_set<std::string_view> key_names;
    std::unordered_set<std::string_view> os_modifiers;
    std::unordered_map<std::string_view, std::string_view> modifier_hints;
    // Points at the entries of KEY_HINTS, so the two parameter fields need no copy.
    std::unordered_map<std::string_view, const KeyHint*> key_hints;
};

const Tables& tables() {
    static const Tables built = [] {
        // Static, so the one-letter views cut from it below stay valid after this function
        // returns.
        static constexpr std::string_view LETTERS = "abcdefghijklmnopqrstuvwxyz";
        Tables t;
        for (std::size_t i = 0; i < LETTERS.size(); ++i) t.key_names.insert(LETTERS.substr(i, 1));
        t.key_names.insert(NAMED_KEYS.begin(), NAMED_KEYS.end());
        t.os_modifiers.insert(OS_MODIFIERS.begin(), OS_MODIFIERS.end());
        for (const auto& h : MODIFIER_HINTS) t.modifier_hints.emplace(h.name, h.suggestion);
        for (const auto& h : KEY_HINTS) t.key_hints.emplace(h.name, &h);
        return t;
    }();
    return built;
}

KeySuggestion suggestion_of(const KeyHint& hint) {
    KeySuggestion s{std::string(hint.suggestion), {}};
    // Entries such as "del" have no parameter and yield the bare code with an empty list.
    if (!hint.param.empty()) s.params.emplace_back(hint.param, hint.value);
    return s;
}

KeySuggestion plain_suggestion(std::string_view key) {
    return {std::string(key), {}};
}

KeySuggestion suggestion_with(std::string_view key, std::string_view param,
                              std::string_view value) {
    return {std::string(key), {{std::string(param), std::string(value)}}};
}

// Full Unicode lower-casing, as far as it can matter for the hint table: the table's names are
// ASCII, and the only non-ASCII character whose lower case is ASCII is the Kelvin sign (k).
// Every other non-ASCII character stays, so such a name never matches.
std::string lower_for_hints(std::string_view name) {
    static constexpr std::string_view KELVIN_SIGN = "\u212a";
    std::string out;
    // The output is never longer than the input, since each step writes one byte for one or more
    // bytes read.
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name.substr(i, KELVIN_SIGN.size()) == KELVIN_SIGN) {
            out += 'k';
            // In UTF-8 the sign takes three bytes: this skips two and the loop's own increment the
            // third. "b", the sign and "sp" thus become "bksp", which the hint table knows.
            i += KELVIN_SIGN.size() - 1;
            continue;
        }
        out += velto_lib::utils::ascii_lower(name[i]);
    }
    return out;
}

bool is_extra(const ExtraNames& extra, std::string_view name) {
    // ExtraNames has a transparent comparator, so the view is looked up without building a string.
    return extra.find(name) != extra.end();
}

KeyError invalid_modifier(std::string_view name, std::string_view input) {
    const Tables& t = tables();
    KeySuggestion suggestion;
    // A known misspelling comes first, then a real key in a modifier's place: "a-b" reports `a` as
    // key_not_modifier. Anything else, including the empty name in "-a", is an unknown modifier.
    // The lookup is case-sensitive, unlike the one for keys.
    if (const auto hint = t.modifier_hints.find(name); hint != t.modifier_hints.end())
        suggestion = plain_suggestion(hint->second);
    else if (t.key_names.contains(name))
        suggestion = suggestion_with("key_not_modifier", "name", name);
    else
        suggestion = plain_suggestion("unknown_modifier");
    return {std::string(input),
            key_error::InvalidModifier{std::string(name), std::move(suggestion)}};
}

// Splits at every occurrence of `sep`; empty pieces included.
std::vector<std::string_view> split_every(std::string_view text, char sep) {
    // There is at least one piece, even for an empty text, so callers may use back() without a
    // check. "a--b" gives "a", "" and "b". The pieces are views into `text` and must not outlive
    // it.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(sep, start);
        if (at == std::string_view::npos) {
            // The rest after the last separator is empty when the text ends with one; check_step()
            // recognises a trailing hyphen by that.
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::expected<KeyCombo, KeyError> check_step(std::string_view step, std::string_view input,
                                             const ExtraNames& extra) {
    const std::vector<std::string_view> parts = split_every(step, '-');
    const std::string_view key = parts.back();
    // "ctrl-" splits into "ctrl" and an empty key. A lone "-" also ends up here, which is why the
    // hyphen key is spelt "minus".
    if (parts.size() > 1 && key.empty())
        return std::unexpected(KeyError{std::string(input), key_error::TrailingHyphen{}});
    // The key is judged before the modifiers, so "foo-bar" reports `bar` even though `foo` is
    // unknown too.
    if (auto finding = suggest_key_name(key, input, extra)) return std::unexpected(*finding);

    KeyCombo combo{std::string(key), {}};
    std::vector<std::string_view> canonical_seen;
    // The last piece is the key and is left out; a step without a hyphen runs no iteration.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string_view modifier = parts[i];
        if (!is_os_modifier_name(modifier) && !is_extra(extra, modifier))
            return std::unexpected(invalid_modifier(modifier, input));
        // Repeats are judged by the resolved name, so two spellings of one modifier count as a
        // duplicate. The combo itself keeps the spelling of the text.
        const std::string_view canonical = input_engine::resolve_key_alias(modifier);
        if (std::find(canonical_seen.begin(), canonical_seen.end(), canonical) !=
            canonical_seen.end())
            return std::unexpected(
                KeyError{std::string(input), key_error::DuplicateModifier{std::string(modifier)}});
        canonical_seen.push_back(canonical);
        combo.modifiers.emplace_back(modifier);
    }
    // Comparing the bytes on equal rank makes the order depend on the names alone, so the same
    // modifiers written in another order give an equal combo.
    std::sort(combo.modifiers.begin(), combo.modifiers.end(),
              [](const std::string& a, const std::string& b) {
                  const auto ra = velto_lib::key::modifier_rank(a);
                  const auto rb = velto_lib::key::modifier_rank(b);
                  return ra != rb ? ra < rb : a < b;
              });
    return combo;
}

void check_action_keys_into(const ActionTagged& action, const std::string& location,
                            const ExtraNames& extra, std::vector<LocatedKeyError>& findings) {
    // Other kinds of action carry no keys to check and add nothing.
    if (const auto* keys = std::get_if<ActionTagged::KeySequence>(&action.value)) {
        for (const auto& step : keys->keys) {
            for (const auto& combo : step.combos) {
                // Each combo is checked as a text of its own, so the finding quotes that combo
                // rather than the whole sequence, and one bad combo does not hide the next. It
                // adds at most one finding.
                auto checked =
                    check_key_syntax(velto_lib::layer_schema::to_key_syntax(combo), extra);
                if (!checked) findings.push_back({location, std::move(checked.error())});
            }
        }
    } else if (const auto* seq = std::get_if<ActionTagged::ActionSequence>(&action.value)) {
        // Nested actions keep the location of the outermost one, whatever their depth.
        for (const auto& inner : seq->actions)
            check_action_keys_into(inner, location, extra, findings);
    }
}

std::string template_of(std::string_view key) {
    return i18n::text_of(key);
}

}  // namespace

std::string_view kind_name(const KeyErrorKind& kind) {
    // The position of a name must match the order of the alternatives in KeyErrorKind: index 1 is
    // InvalidKey. An alternative added without a name here would compile and give an empty view.
    static constexpr std::array<std::string_view, std::variant_size_v<KeyErrorKind>> NAMES = {
        "Empty",          "InvalidKey", "InvalidModifier", "DuplicateModifier",
        "TrailingHyphen", "EmptyCombo"};
    return NAMES[kind.index()];
}

std::expected<std::vector<KeyCombo>, KeyError> check_key_syntax(std::string_view text,
                                                                const ExtraNames& extra_names) {
    // Trimming first keeps outer spaces from producing empty steps: " a b " yields two combos.
    // Findings copy this trimmed text, so they do not depend on the caller's buffer.
    const std::string_view input = velto_lib::utils::trim_unicode_white_space(text);
    if (input.empty()) return std::unexpected(KeyError{"", key_error::Empty{}});
    std::vector<KeyCombo> combos;
    // Only U+0020 separates steps; each one splits, so two in a row leave an empty step.
    for (std::string_view step : split_every(input, ' ')) {
        // Steps are checked from left to right and the first fault ends the check, so the gap in
        // "a  b" is reported only because "a" is valid. A tab inside the text does not split; it
        // becomes part of a key name.
        if (step.empty())
            return std::unexpected(KeyError{std::string(input), key_error::EmptyCombo{}});
        auto combo = check_step(step, input, extra_names);
        if (!combo) return std::unexpected(std::move(combo.error()));
        combos.push_back(std::move(*combo));
    }
    return combos;
}

std::optional<KeyError> suggest_key_name(std::string_view name, std::string_view input,
                                         const ExtraNames& extra_names) {
    const Tables& t = tables();
    // Names declared by the keymap win over all hints: a declared "return" is accepted as it
    // stands.
    if (t.key_names.contains(name) || is_extra(extra_names, name)) return std::nullopt;
    // The finding keeps the name as the user wrote it, even when a hint was found through its
    // lowered form.
    auto finding = [&](KeySuggestion s) {
        return KeyError{std::string(input), key_error::InvalidKey{std::string(name), std::move(s)}};
    };
    // The exact spelling is tried first, which spares the symbols and correctly cased names the
    // lowered copy.
    if (const auto hint = t.key_hints.find(name); hint != t.key_hints.end())
        return finding(suggestion_of(*hint->second));
    const std::string lower = lower_for_hints(name);
    if (const auto hint = t.key_hints.find(lower); hint != t.key_hints.end())
        return finding(suggestion_of(*hint->second));
    // A single capital letter has no entry in the hint table, so it is handled here: "A" suggests
    // "a".
    if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z')
        return finding(suggestion_with("use_lowercase", "lower", lower));
    return finding(plain_suggestion("unknown_key"));
}

void check_action_keys(const ActionTagged& action, std::string_view label,
                       const ExtraNames& extra_names, std::vector<LocatedKeyError>& findings) {
    // The location is built once for the whole action: the label "x" gives "x action". Findings
    // already in the list are kept.
    check_action_keys_into(action, std::string(label) + " action", extra_names, findings);
}

bool is_os_modifier_name(std::string_view name) {
    // Modifiers declared by the keymap are not considered here; check_step() tests those
    // separately.
    return tables().os_modifiers.contains(name);
}

std::string to_string(const KeyError& error) {
    // One overload per alternative: std::visit does not compile if a kind of fault is left without
    // a text.
    struct Visitor {
        const std::string& input;
        std::string operator()(const key_error::Empty&) const { return "empty binding key"; }
        std::string operator()(const key_error::InvalidKey& e) const {
            return fmt::format("invalid key '{}' in '{}'", e.name, input);
        }
        std::string operator()(const key_error::InvalidModifier& e) const {
            return fmt::format("invalid modifier '{}' in '{}'", e.name, input);
        }
        std::string operator()(const key_error::DuplicateModifier& e) const {
            return fmt::format("duplicate modifier '{}' in '{}'", e.name, input);
        }
        std::string operator()(const key_error::TrailingHyphen&) const {
            return fmt::format("trailing hyphen in '{}' (key name missing)", input);
        }
        std::string operator()(const key_error::EmptyCombo&) const {
            return fmt::format("empty combo segment in '{}'", input);
        }
    };
    return std::visit(Visitor{error.input}, error.kind);
}

std::string key_suggestion_text(const std::optional<KeySuggestion>& suggestion) {
    // The empty text lets key_error_text() fill the placeholder without testing for a suggestion.
    if (!suggestion) return "";
    // All values are escaped into this vector before views of them are taken. Taking the views
    // while it still grows could leave them dangling, because growth moves the strings.
    std::vector<std::string> escaped;
    std::vector<std::string_view> names, values;
    for (const auto& [name, value] : suggestion->params)
        escaped.push_back(i18n::html_escape(value));
    for (std::size_t i = 0; i < suggestion->params.size(); ++i) {
        names.push_back(suggestion->params[i].first);
        values.push_back(escaped[i]);
    }
    // The code selects the template: use_ctrl reads "config.key_suggestion.use_ctrl". Parameter
    // names come from this code and need no escaping, while a value can be a name from the keymap.
    return i18n::fill_placeholders(template_of("config.key_suggestion." + suggestion->key), names,
                                   values);
}

std::string key_error_text(const KeyError& error) {
    // Escaped once for all overloads; the visitor only refers to it, and it lives until the visit
    // is over.
    const std::string input = i18n::html_escape(error.input);
    struct Visitor {
        const std::string& input;
        std::string operator()(const key_error::Empty&) const {
            return template_of("config.key_error.empty");
        }
        std::string operator()(const key_error::InvalidKey& e) const {
            // The suggestion goes in unescaped because key_suggestion_text() has already escaped
            // its values. A second pass would turn "&amp;" into "&amp;amp;" and show the entity to
            // the user.
            return i18n::fill_placeholders(template_of("config.key_error.invalid_key"),
                                           {{"name", i18n::html_escape(e.name)},
                                            {"suggestion", key_suggestion_text(e.suggestion)}});
        }
        std::string operator()(const key_error::InvalidModifier& e) const {
            return i18n::fill_placeholders(template_of("config.key_error.invalid_modifier"),
                                           {{"name", i18n::html_escape(e.name)},
                                            {"suggestion", key_suggestion_text(e.suggestion)}});
        }
        std::string operator()(const key_error::DuplicateModifier& e) const {
            return i18n::fill_placeholders(template_of("config.key_error.duplicate_modifier"),
                                           {{"name", i18n::html_escape(e.name)}, {"input", input}});
        }
        std::string operator()(const key_error::TrailingHyphen&) const {
            return i18n::fill_placeholders(template_of("config.key_error.trailing_hyphen"),
                                           {{"input", input}});
        }
        std::string operator()(const key_error::EmptyCombo&) const {
            return i18n::fill_placeholders(template_of("config.key_error.empty_combo"),
                                           {{"input", input}});
        }
    };
    return std::visit(Visitor{input}, error.kind);
}

}  // namespace velto_engine::config
