// key_syntax_parser.cpp -- the key-syntax parser. Its separators and markers (space, parentheses,
// "*", digits, "-") are ASCII and never part of a longer UTF-8 character, so the text is scanned
// byte by byte; only trimming and word splitting decode UTF-8, for the Unicode white space.
#include "velto-lib/layer_schema/key_syntax_parser.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <system_error>

#include "velto-lib/utils/utf8.hpp"
#include "velto-lib/utils/white_space.hpp"

namespace velto_lib::layer_schema {
namespace {

// The length of the character at `i`; a malformed byte counts as one character of its own (never
// white space), so nothing is dropped.
struct Char {
    bool white_space;
    std::size_t length;
};
// The length of 1 after a failed decode also keeps split_whitespace_words moving forward on
// malformed text.
Char char_at(std::string_view s, std::size_t i) {
    const auto c = utils::utf8_decode(s, i);
    if (!c) return {false, 1};
    return {utils::is_unicode_white_space(c->code_point), c->length};
}

constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

Error error(std::string text) {
    return Error(std::move(text));
}

// The repeat count written as `digits` (ASCII digits, at least one).
std::expected<std::uint32_t, Error> read_count(std::string_view digits) {
    std::uint32_t count = 0;
    // A number too large for 32 bits fails here as "invalid repeat count", while 101 reads well
    // and is refused by check_repeat_count with the maximum in its text. Leading zeros are
    // accepted: "007" is 7.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
    if (ec != std::errc{} || end != digits.data() + digits.size())
        return std::unexpected(error(fmt::format("invalid repeat count: {}", digits)));
    if (auto ok = check_repeat_count(count); !ok) return std::unexpected(std::move(ok.error()));
    return count;
}

// A group step starting at the "(" at `open`; on success `next` is the position after its count.
std::expected<KeyStep, Error> read_group(std::string_view s, std::size_t open, std::size_t& next) {
    if (open + 1 == s.size()) return std::unexpected(error("unmatched opening parenthesis"));
    std::size_t close = open + 1;
    // Looks for the first ")". A second "(" met before it is reported as nesting, even when no ")"
    // follows at all.
    for (;; ++close) {
        if (close == s.size()) return std::unexpected(error("unmatched opening parenthesis"));
        if (s[close] == '(') return std::unexpected(error("nested parentheses are not supported"));
        if (s[close] == ')') break;
    }
    const std::size_t star = close + 1;
    // The "*" must come directly after the ")"; a space between them is an error, as is a group
    // without a count.
    if (star == s.size() || s[star] != '*')
        return std::unexpected(error("grouped parentheses must be followed by *N"));
    std::size_t digits_end = star + 1;
    while (digits_end < s.size() && is_digit(s[digits_end])) ++digits_end;
    if (digits_end == star + 1) return std::unexpected(error("expected number after *"));
    // The count is checked before the words, so a group with both a bad count and a bad combo
    // reports the count.
    const auto count = read_count(s.substr(star + 1, digits_end - star - 1));
    if (!count) return std::unexpected(count.error());

    const std::vector<std::string_view> words = split_whitespace_words(
        utils::trim_unicode_white_space(s.substr(open + 1, close - open - 1)));
    if (words.empty()) return std::unexpected(error("empty parenthesized group"));
    KeyStep step;
    step.repeat = *count;
    step.combos.reserve(words.size());
    // The words go straight to parse_key_combo, so a "*3" on a word inside a group is not a count
    // but stays in the key's name.
    for (std::string_view word : words) {
        auto combo = parse_key_combo(word);
        if (!combo) return std::unexpected(std::move(combo.error()));
        step.combos.push_back(std::move(*combo));
    }
    // Set only on success, so the caller's position is untouched when an error is returned.
    next = digits_end;
    return step;
}

// A plain step: one combo with an optional "*N" after its last "*".
std::expected<KeyStep, Error> read_plain(std::string_view token) {
    KeyStep step;
    std::string_view combo_text = token;
    // Taking the last "*" lets the character be a key too: "**3" is the key "*" three times, and a
    // lone "*" has nothing after it and stays a key. "a*b" has no digits after the star, so the
    // whole token is the combo.
    const std::size_t star = token.rfind('*');
    if (star != std::string_view::npos && star + 1 < token.size()) {
        const std::string_view digits = token.substr(star + 1);
        if (std::all_of(digits.begin(), digits.end(), is_digit)) {
            const auto count = read_count(digits);
            if (!count) return std::unexpected(count.error());
            step.repeat = *count;
            // For "*3" this leaves an empty text, which parse_key_combo refuses as an empty combo.
            combo_text = token.substr(0, star);
        }
    }
    auto combo = parse_key_combo(combo_text);
    if (!combo) return std::unexpected(std::move(combo.error()));
    step.combos.push_back(std::move(*combo));
    return step;
}

}  // namespace

// Both ends are allowed: 1 and 100 pass, 0 and 101 fail, each with its own text.
std::expected<void, Error> check_repeat_count(std::uint32_t count) {
    if (count == 0) return std::unexpected(error("repeat count must be at least 1"));
    if (count > MAX_REPEAT_COUNT)
        return std::unexpected(
            error(fmt::format("repeat count {} exceeds maximum of {}", count, MAX_REPEAT_COUNT)));
    return {};
}

// Each hyphen ends a modifier and the rest after the last one is the key: "ctrl-shift-a" gives
// ctrl and shift, then a. A text ending in a hyphen, such as "ctrl-", has no key left and fails.
// The names are copied, so the combo may outlive `text`.
std::expected<KeyCombo, Error> parse_key_combo(std::string_view text) {
    if (text.empty()) return std::unexpected(error("empty combo in key syntax"));
    KeyCombo combo;
    std::size_t start = 0;
    for (std::size_t hyphen = text.find('-'); hyphen != std::string_view::npos;
         hyphen = text.find('-', start)) {
        combo.modifiers.emplace_back(text.substr(start, hyphen - start));
        start = hyphen + 1;
    }
    combo.key = text.substr(start);
    if (combo.key.empty()) {
        return std::unexpected(
            error(fmt::format("invalid combo \"{}\": trailing hyphen (key name missing)", text)));
    }
    return combo;
}

std::expected<std::vector<KeyStep>, Error> parse_key_syntax(std::string_view text) {
    const std::string_view s = utils::trim_unicode_white_space(text);
    if (s.empty()) return std::unexpected(error("empty key syntax string"));
    std::vector<KeyStep> steps;
    std::size_t pos = 0;
    // The trimmed text is not empty, so the first pass reaches a step or an error, and success
    // therefore means at least one step. Only the ASCII space separates steps here, while the
    // words of a group are split at any Unicode white space.
    while (true) {
        while (pos < s.size() && s[pos] == ' ') ++pos;
        if (pos == s.size()) break;
        if (s[pos] == '(') {
            // `pos` is passed twice: by value as the opening position and by reference to receive
            // the end of the group.
            auto step = read_group(s, pos, pos);
            if (!step) return std::unexpected(std::move(step.error()));
            if (step->repeat == 1) {
                // A group sent once is its steps, and is written back as them: reading it as
                // one step would make the written text read as another sequence.
                for (auto& combo : step->combos) steps.push_back(KeyStep{{std::move(combo)}, 1});
                continue;
            }
            steps.push_back(std::move(*step));
            continue;
        }
        // A "(" also ends a plain step, so "a(b c)*2" is the step a followed by a group. The first
        // byte is neither a space nor "(", so the token is never empty and the loop moves on.
        std::size_t end = pos;
        while (end < s.size() && s[end] != ' ' && s[end] != '(') ++end;
        auto step = read_plain(s.substr(pos, end - pos));
        if (!step) return std::unexpected(std::move(step.error()));
        steps.push_back(std::move(*step));
        pos = end;
    }
    return steps;
}

std::vector<std::string_view> split_whitespace_words(std::string_view text) {
    std::vector<std::string_view> words;
    // npos means that the scan is between words; otherwise this is where the current word began.
    std::size_t word_start = std::string_view::npos;
    for (std::size_t i = 0; i < text.size();) {
        const Char c = char_at(text, i);
        if (c.white_space) {
            if (word_start != std::string_view::npos) {
                words.push_back(text.substr(word_start, i - word_start));
                word_start = std::string_view::npos;
            }
        } else if (word_start == std::string_view::npos) {
            word_start = i;
        }
        i += c.length;
    }
    // A word that runs to the end of the text has no white space after it to close it.
    if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
    return words;
}

// A successful parse never yields zero steps, so an empty result can only mean that the text did
// not parse.
std::vector<KeyStep> resolve_action_keys(std::string_view keys_text) {
    auto steps = parse_key_syntax(keys_text);
    if (!steps) return {};
    return std::move(*steps);
}

std::string to_key_syntax(const KeyCombo& combo) {
    std::string out;
    for (const std::string& modifier : combo.modifiers) {
        out += modifier;
        out += '-';
    }
    out += combo.key;
    return out;
}

// Parentheses appear only where reading back needs them. One combo with a repeat of 3 is "a*3",
// which reads back the same as "(a)*3". Combos a and b with a repeat of 1 become "a b", which
// reads back as two steps.
std::string to_key_syntax(const KeyStep& step) {
    std::string combos;
    for (std::size_t i = 0; i < step.combos.size(); ++i) {
        if (i > 0) combos += ' ';
        combos += to_key_syntax(step.combos[i]);
    }
    if (step.repeat == 1) return combos;
    if (step.combos.size() == 1) return fmt::format("{}*{}", combos, step.repeat);
    return fmt::format("({})*{}", combos, step.repeat);
}

// No steps give an empty text, which parse_key_syntax refuses; the config writer checks for that
// case.
std::string to_key_syntax(std::span<const KeyStep> steps) {
    std::string out;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i > 0) out += ' ';
        out += to_key_syntax(steps[i]);
    }
    return out;
}

}  // namespace velto_lib::layer_schema
