/*
 * Turns one step of a key sequence into a sort key whose fields compare in order: number of parts,
 * sorted modifier ranks, place of the final key, then its text. The result holds a view into the
 * step's text, so that text must outlive it.
 */
#include "velto-engine/input_engine/candidate_order.hpp"

#include <algorithm>
#include <array>

#include "velto-lib/key/modifier_rank.hpp"

namespace velto_engine::input_engine {
namespace {

// Key order 36 upward, after a..z (0..25) and 0..9 (26..35).
constexpr std::array<std::string_view, 73> NAMED_KEY_ORDER{
    "left",
    "right",
    "up",
    "down",
    "enter",
    "space",
    "tab",
    "backspace",
    "delete",
    "esc",
    "home",
    "end",
    "pageup",
    "pagedown",
    "minus",
    "=",
    "[",
    "]",
    "backslash",
    ";",
    "'",
    "backtick",
    ",",
    ".",
    "/",
    "f1",
    "f2",
    "f3",
    "f4",
    "f5",
    "f6",
    "f7",
    "f8",
    "f9",
    "f10",
    "f11",
    "f12",
    "f13",
    "f14",
    "f15",
    "f16",
    "f17",
    "f18",
    "f19",
    "f20",
    "vol_up",
    "vol_down",
    "mute",
    "kp_0",
    "kp_1",
    "kp_2",
    "kp_3",
    "kp_4",
    "kp_5",
    "kp_6",
    "kp_7",
    "kp_8",
    "kp_9",
    "kp_decimal",
    "kp_multiply",
    "kp_plus",
    "kp_clear",
    "kp_divide",
    "kp_enter",
    "kp_minus",
    "kp_equal",
    "help",
    "iso_section",
    "jis_yen",
    "jis_underscore",
    "jis_kp_comma",
    "jis_eisu",
    "jis_kana",
};

constexpr std::uint32_t FIRST_NAMED = 36;

}  // namespace

std::uint32_t key_order(std::string_view key_name) noexcept {
    // One-character names such as "=" are neither letter nor digit and fall through to the table;
    // "5" gives 26 + 5 = 31.
    if (key_name.size() == 1) {
        const char c = key_name.front();
        if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a');
        if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(26 + (c - '0'));
    }
    // The table position sets the order, so "left" gives 36 and "enter", at index 4, gives 40.
    for (std::size_t i = 0; i < NAMED_KEY_ORDER.size(); ++i)
        if (NAMED_KEY_ORDER[i] == key_name) return FIRST_NAMED + static_cast<std::uint32_t>(i);
    // Unknown names all share 36 + 73 = 109 and are then told apart by the key text, the last
    // field compared.
    return FIRST_NAMED + static_cast<std::uint32_t>(NAMED_KEY_ORDER.size());
}

CandidateSortKey candidate_sort_key(
    std::string_view step, const std::function<bool(std::string_view)>& is_custom_modifier) {
    CandidateSortKey key;
    std::string_view rest = step;
    while (true) {
        ++key.parts;
        const auto dash = rest.find('-');
        if (dash == std::string_view::npos) {
            key.key = rest;
            break;
        }
        const std::string_view part = rest.substr(0, dash);
        key.ranks.push_back(is_custom_modifier(part) ? std::uint8_t{0}
                                                     : velto_lib::key::modifier_rank(part));
        rest.remove_prefix(dash + 1);
    }
    // Sorted so that the order in which modifiers are written does not affect the comparison.
    std::sort(key.ranks.begin(), key.ranks.end());
    key.key_order = key_order(key.key);
    return key;
}

}  // namespace velto_engine::input_engine
