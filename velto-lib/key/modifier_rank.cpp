// modifier_rank.cpp -- the modifier vocabulary's sort ranks.
#include "velto-lib/key/modifier_rank.hpp"

#include <array>

namespace velto_lib::key {
namespace {

struct RankedWord {
    std::string_view word;
    std::uint8_t rank;
};
constexpr std::array<RankedWord, 8> SIDED_WORDS{{
    {"ctrl", 2},
    {"alt", 3},
    {"opt", 3},
    {"shift", 4},
    {"cmd", 5},
    {"win", 5},
    {"meta", 5},
    {"super", 5},
}};
constexpr std::uint8_t OTHER_RANK = 6;

}  // namespace

std::uint8_t modifier_rank(std::string_view name) noexcept {
    // Tested before any suffix is cut, so "caps_left" does not match and ranks 6.
    if (name == "caps") return 1;
    std::string_view base = name;
    // At most one suffix is removed: "shift_left" becomes "shift" and ranks 4, while
    // "ctrl_left_right" becomes "ctrl_left", matches no word and ranks 6.
    if (base.ends_with("_left")) {
        base.remove_suffix(5);
    } else if (base.ends_with("_right")) {
        base.remove_suffix(6);
    }
    for (const RankedWord& w : SIDED_WORDS) {
        if (w.word == base) return w.rank;
    }
    return OTHER_RANK;
}

}  // namespace velto_lib::key
