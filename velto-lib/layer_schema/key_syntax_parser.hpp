// key_syntax_parser.hpp -- the key syntax of keys to send ("ctrl-c", "down*3", "(shift-tab
// enter)*2") turned into key steps, or into one of its fixed error texts. Names stay texts here;
// whether they are known keys is the keymap validation's business. Stateless; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velto-lib/error/error.hpp"

namespace velto_lib::layer_schema {

inline constexpr std::uint32_t MAX_REPEAT_COUNT = 100;

// One chord: the modifier names in the order written, then the key (never empty).
struct KeyCombo {
    std::string key;
    std::vector<std::string> modifiers;

    friend bool operator==(const KeyCombo&, const KeyCombo&) = default;
};

// One step of a sequence: a single combo, or a group of combos, sent `repeat` times (1..100).
struct KeyStep {
    std::vector<KeyCombo> combos;
    std::uint32_t repeat = 1;

    friend bool operator==(const KeyStep&, const KeyStep&) = default;
};

// The steps in the order written, never empty; or the error text.
[[nodiscard]] std::expected<std::vector<KeyStep>, Error> parse_key_syntax(std::string_view text);

[[nodiscard]] std::expected<KeyCombo, Error> parse_key_combo(std::string_view text);

[[nodiscard]] std::expected<void, Error> check_repeat_count(std::uint32_t count);

// The maximal runs of non-white-space characters (Unicode White_Space), in order; views into
// `text`.
[[nodiscard]] std::vector<std::string_view> split_whitespace_words(std::string_view text);

// The keys of a freshly read send_keys action: its text parsed, or no steps when the text does not
// parse (the error is dropped; the keymap loader checks the keys of actions itself).
[[nodiscard]] std::vector<KeyStep> resolve_action_keys(std::string_view keys_text);

// Written back as key syntax: "ctrl-shift-a"; "down*3"; "(shift-tab enter)*2"; steps joined
// by a space.
[[nodiscard]] std::string to_key_syntax(const KeyCombo& combo);
[[nodiscard]] std::string to_key_syntax(const KeyStep& step);
[[nodiscard]] std::string to_key_syntax(std::span<const KeyStep> steps);

}  // namespace velto_lib::layer_schema
