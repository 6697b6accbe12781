/*
 * Checks modifier_rank against a fixed table of names, from caps at 1 to the cmd, win, meta and
 * super families at 5, with 6 for names outside the vocabulary.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "velto-lib/key/modifier_rank.hpp"

namespace velto_lib::key {
namespace {

TEST(ModifierRank, RanksTheVocabularyExactly) {
    // Matching is exact and by case. The other families accept _left and _right, but caps takes no
    // side, so caps_left falls to 6.
    const struct {
        std::string_view name;
        std::uint8_t rank;
    } cases[] = {
        {"caps", 1},
        {"ctrl", 2},
        {"ctrl_left", 2},
        {"ctrl_right", 2},
        {"alt", 3},
        {"alt_left", 3},
        {"alt_right", 3},
        {"opt", 3},
        {"opt_left", 3},
        {"opt_right", 3},
        {"shift", 4},
        {"shift_left", 4},
        {"shift_right", 4},
        {"cmd", 5},
        {"cmd_left", 5},
        {"cmd_right", 5},
        {"win", 5},
        {"win_left", 5},
        {"win_right", 5},
        {"meta", 5},
        {"meta_left", 5},
        {"meta_right", 5},
        {"super", 5},
        {"super_left", 5},
        {"super_right", 5},
        // Anything else, near misses included.
        {"Ctrl", 6},
        {"caps_left", 6},
        {"ctrl_", 6},
        {"ctrl_middle", 6},
        {"_left", 6},
        {"ctrlctrl", 6},
        {"ctrl_left_left", 6},
        {"", 6},
        {"a", 6},
        {"dv", 6},
        {" ctrl", 6},
        {"SHIFT", 6},
    };
    // The quotes make the empty name and the leading space visible in a failure.
    for (const auto& c : cases) EXPECT_EQ(modifier_rank(c.name), c.rank) << '"' << c.name << '"';
}

}  // namespace
}  // namespace velto_lib::key
