/*
 * Checks how a key is turned into the character it types without Shift, from the raw UTF-16 answer
 * up to a layout object. The conversion is tested alone with a table, then through a simulated
 * layout whose keys the test replaces, and last through the layout object the process really uses.
 * A key that types no single character gives an empty optional in all three.
 */
#include "velto-platform/os/keyboard_layout.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "velto-platform/os/sim/sim_keyboard_layout.hpp"

namespace velto_os {
namespace {

TEST(KeyboardLayout, FirstCharacterOfAnAnswer) {
    const struct {
        int result;
        // For the pair D83D DE00, 0x3D shifted left by ten bits is 0xF400; adding 0x200 and
        // 0x10000 gives U+1F600. With two separate characters, only the first counts.
        char16_t unit0, unit1;
        std::optional<char32_t> character;
    } cases[] = {
        {1, u';', 0, U';'},
        {2, u'a', u'b', U'a'},
        {1, 0x00E4, 0, U'\u00E4'},
        {2, 0xD83D, 0xDE00, U'\U0001F600'},  // a surrogate pair is one character
        {1, 0xD83D, 0, std::nullopt},        // unpaired high surrogate
        {2, 0xD83D, u'a', std::nullopt},
        {1, 0xDE00, 0, std::nullopt},  // unpaired low surrogate
        {0, u'a', 0, std::nullopt},    // nothing typed
        {-1, u'^', 0, std::nullopt},   // dead key
    };
    for (const auto& c : cases) {
        // The unary plus makes the unit an integer, since C++20 has no stream output for char16_t.
        SCOPED_TRACE(::testing::Message() << "result " << c.result << " unit0 " << +c.unit0);
        EXPECT_EQ(first_char_of_utf16(c.result, c.unit0, c.unit1), c.character);
    }
}

TEST(KeyboardLayout, SimTypesUsUntilGivenAnotherLayout) {
    sim::SimKeyboardLayout layout;
    const LayoutHandle us = layout.current_layout();
    EXPECT_EQ(us, 0x04090409u);
    EXPECT_EQ(layout.unshifted_char(0x41, us), U'a');
    EXPECT_EQ(layout.unshifted_char(0x31, us), U'1');
    EXPECT_EQ(layout.unshifted_char(0xBA, us), U';');
    EXPECT_EQ(layout.unshifted_char(0xDE, us), U'\'');
    EXPECT_EQ(layout.unshifted_char(0x70, us), std::nullopt) << "F1 types nothing";

    sim::SimLayout german{.handle = 0x04070407, .keys = {}};
    german.keys[0xBA] = {sim::SimKey::Kind::character, U'\u00FC'};
    german.keys[0xDC] = {sim::SimKey::Kind::dead, U'^'};
    layout.set_layout(german);
    EXPECT_EQ(layout.current_layout(), 0x04070407u);
    EXPECT_EQ(layout.unshifted_char(0xBA, 0x04070407), U'\u00FC');
    EXPECT_EQ(layout.unshifted_char(0xDC, 0x04070407), std::nullopt) << "dead key";
    // `set_layout` replaces the layout instead of adding one, so the old handle no longer finds a
    // key.
    EXPECT_EQ(layout.unshifted_char(0xBA, us), std::nullopt) << "US is no longer loaded";
}

// Natively the simulated US layout; under Wine the prefix's layout, US by default.
TEST(KeyboardLayout, ProcessBackendAnswersForTheCallingThread) {
    KeyboardLayout& layout = keyboard_layout();
    const LayoutHandle current = layout.current_layout();
    // Only checked to be non-zero, because the value depends on the backend.
    EXPECT_NE(current, 0u);
    EXPECT_EQ(layout.unshifted_char(0x41, current), U'a');
    EXPECT_EQ(layout.unshifted_char(0xBA, current), U';');
    EXPECT_EQ(layout.unshifted_char(0x70, current), std::nullopt);
}

}  // namespace
}  // namespace velto_os
