// key_name_check.hpp -- judging the names in a binding key or in the keys of an action against the
// keymap's vocabulary of key and modifier names, with one finding and a suggestion of what the
// user meant ("control" -> ctrl, "slash" -> /, "$" -> shift-4). Any thread: pure functions over
// tables built once.
#pragma once

#include <fmt/format.h>

#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "velto-lib/layer_schema/action.hpp"
#include "velto-lib/layer_schema/key_syntax_parser.hpp"

namespace velto_engine::config {

using velto_lib::layer_schema::ActionTagged;
using velto_lib::layer_schema::KeyCombo;

// Names the keymap itself declares: valid both as modifiers and as keys (the loader passes the
// custom modifiers' keys, their aliases and the keys of all mod_tap bindings).
using ExtraNames = std::set<std::string, std::less<>>;

// What the user probably meant: a code of "config.key_suggestion.{key}" and its parameters
// (none or one).
struct KeySuggestion {
    std::string key;
    std::vector<std::pair<std::string, std::string>> params;

    friend bool operator==(const KeySuggestion&, const KeySuggestion&) = default;
};

namespace key_error {
struct Empty {
    friend bool operator==(const Empty&, const Empty&) = default;
};
struct InvalidKey {
    std::string name;
    std::optional<KeySuggestion> suggestion;
    friend bool operator==(const InvalidKey&, const InvalidKey&) = default;
};
struct InvalidModifier {
    std::string name;
    std::optional<KeySuggestion> suggestion;
    friend bool operator==(const InvalidModifier&, const InvalidModifier&) = default;
};
struct DuplicateModifier {
    std::string name;
    friend bool operator==(const DuplicateModifier&, const DuplicateModifier&) = default;
};
struct TrailingHyphen {
    friend bool operator==(const TrailingHyphen&, const TrailingHyphen&) = default;
};
struct EmptyCombo {
    friend bool operator==(const EmptyCombo&, const EmptyCombo&) = default;
};
}  // namespace key_error

// The fault, in declared order: Empty, InvalidKey, InvalidModifier, DuplicateModifier,
// TrailingHyphen, EmptyCombo.
using KeyErrorKind =
    std::variant<key_error::Empty, key_error::InvalidKey, key_error::InvalidModifier,
                 key_error::DuplicateModifier, key_error::TrailingHyphen, key_error::EmptyCombo>;

// "Empty", "InvalidKey", ... (also the "type" of the structured cause).
[[nodiscard]] std::string_view kind_name(const KeyErrorKind& kind);

// One finding: the checked key text (trimmed; for an action, the one combo's text) and the fault.
struct KeyError {
    std::string input;
    KeyErrorKind kind;

    friend bool operator==(const KeyError&, const KeyError&) = default;
};

// A finding with where it was met ("layer:base binding:dv-h", "... action").
struct LocatedKeyError {
    std::string location;
    KeyError error;

    friend bool operator==(const LocatedKeyError&, const LocatedKeyError&) = default;
};

// The combos of `text`, one per step, each with its modifiers sorted by modifier rank (then by
// their bytes); or the first fault.
[[nodiscard]] std::expected<std::vector<KeyCombo>, KeyError> check_key_syntax(
    std::string_view text, const ExtraNames& extra_names);

// The key part of a combo: nothing when valid, else an InvalidKey finding for `input`.
[[nodiscard]] std::optional<KeyError> suggest_key_name(std::string_view name,
                                                       std::string_view input,
                                                       const ExtraNames& extra_names);

// Appends a finding located "{label} action" for every combo of the action's keys (send_keys,
// also inside action sequences) that `check_key_syntax` rejects.
void check_action_keys(const ActionTagged& action, std::string_view label,
                       const ExtraNames& extra_names, std::vector<LocatedKeyError>& findings);

// The 24 names of the operating system's modifiers, aliases and side forms included.
[[nodiscard]] bool is_os_modifier_name(std::string_view name);

// The English text of a finding, used in the loader's message and in logs:
// "invalid key 'bar' in 'foo-bar'".
[[nodiscard]] std::string to_string(const KeyError& error);

// The finding translated for the current locale, as HTML for the pages: values from the keymap
// are escaped, the suggestion's text fills %{suggestion}.
[[nodiscard]] std::string key_error_text(const KeyError& error);

// The suggestion translated for the current locale; an absent suggestion gives "".
[[nodiscard]] std::string key_suggestion_text(const std::optional<KeySuggestion>& suggestion);

}  // namespace velto_engine::config

template <>
struct fmt::formatter<velto_engine::config::KeyError> : fmt::formatter<std::string_view> {
    auto format(const velto_engine::config::KeyError& e, format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(velto_engine::config::to_string(e), ctx);
    }
};
