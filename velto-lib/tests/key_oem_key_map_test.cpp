/*
 * Checks how the map between the seven OEM virtual keys and key codes is built from the characters
 * a keyboard layout types. Each case describes a simulated layout; the test builds a map from it
 * and compares lookups in both directions with the expected tables. A key moves only when it types
 * one of the seven characters as an ordinary, not a dead, character; otherwise it keeps its
 * default code. The free functions vk_to_key and key_to_vk are asked beside the map's own lookups
 * and must agree with them for these keys.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "velto-lib/key/oem_key_map.hpp"
#include "velto-lib/key/virtual_key.hpp"
#include "velto-lib/tests/key_print.hpp"
#include "velto-platform/os/sim/sim_keyboard_layout.hpp"

namespace velto_lib::key {
namespace {

using velto_os::sim::SimKey;
using velto_os::sim::SimKeyboardLayout;
using velto_os::sim::SimLayout;

constexpr std::uint16_t OEM_1 = 0xBA, OEM_2 = 0xBF, OEM_3 = 0xC0, OEM_4 = 0xDB, OEM_5 = 0xDC,
                        OEM_6 = 0xDD, OEM_7 = 0xDE;

SimKey ch(char32_t c) {
    return {SimKey::Kind::character, c};
}
SimKey dead(char32_t c) {
    return {SimKey::Kind::dead, c};
}

// In vk_of_key, std::nullopt means that no virtual key sends the code. Codes a case does not list
// there are not checked in that direction.
struct LayoutCase {
    std::string_view name;
    std::vector<std::pair<std::uint16_t, SimKey>> oem_keys;  // absent keys type nothing
    // Expected code of OEM_1 .. OEM_7 (in that order) ...
    std::array<VirtualKey, 7> key_of_vk;
    // ... and the virtual key sending each layout code.
    std::vector<std::pair<VirtualKey, std::optional<std::uint16_t>>> vk_of_key;
};
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

// The codes the seven keys keep when no typed character moves them.
constexpr std::array<VirtualKey, 7> DEFAULTS = {
    VirtualKey::ANSI_Semicolon,   VirtualKey::ANSI_Slash,     VirtualKey::ANSI_Grave,
    VirtualKey::ANSI_LeftBracket, VirtualKey::ANSI_Backslash, VirtualKey::ANSI_RightBracket,
    VirtualKey::ANSI_Quote,
};

// The reverse of DEFAULTS, shared by the cases in which no key moves.
const std::vector<std::pair<VirtualKey, std::optional<std::uint16_t>>> US_VKS = {
    {VirtualKey::ANSI_Semicolon, OEM_1}, {VirtualKey::ANSI_Slash, OEM_2},
    {VirtualKey::ANSI_Grave, OEM_3},     {VirtualKey::ANSI_LeftBracket, OEM_4},
    {VirtualKey::ANSI_Backslash, OEM_5}, {VirtualKey::ANSI_RightBracket, OEM_6},
    {VirtualKey::ANSI_Quote, OEM_7},
};

// When two virtual keys end up with the same code, the reverse lookup gives the later one. In
// dead_backtick, OEM_3 keeps ANSI_Grave as its default because its backtick is dead, and OEM_6
// gets ANSI_Grave by typing the character. So ANSI_Grave is sent by OEM_6, and ANSI_RightBracket,
// the default that OEM_6 gave up, is left without a key.
const LayoutCase LAYOUT_CASES[] = {
    {"us",
     {{OEM_1, ch(U';')},
      {OEM_2, ch(U'/')},
      {OEM_3, ch(U'`')},
      {OEM_4, ch(U'[')},
      {OEM_5, ch(U'\\')},
      {OEM_6, ch(U']')},
      {OEM_7, ch(U'\'')}},
     DEFAULTS,
     US_VKS},
    // German: letters, other punctuation and two dead keys; nothing moves.
    {"german_like",
     {{OEM_1, ch(U'ü')},
      {OEM_2, ch(U'#')},
      {OEM_3, ch(U'ö')},
      {OEM_4, ch(U'ß')},
      {OEM_5, dead(U'^')},
      {OEM_6, dead(U'´')},
      {OEM_7, ch(U'ä')}},
     DEFAULTS,
     US_VKS},
    {"types_nothing", {}, DEFAULTS, US_VKS},
    {"outside_the_basic_plane", {{OEM_1, ch(U'\U0001F600')}}, DEFAULTS, US_VKS},
    // OEM_3 types the apostrophe: two virtual keys give 39 and 50 is left without one.
    {"apostrophe_on_oem_3",
     {{OEM_3, ch(U'\'')}, {OEM_7, ch(U'#')}},
     {VirtualKey::ANSI_Semicolon, VirtualKey::ANSI_Slash, VirtualKey::ANSI_Quote,
      VirtualKey::ANSI_LeftBracket, VirtualKey::ANSI_Backslash, VirtualKey::ANSI_RightBracket,
      VirtualKey::ANSI_Quote},
     {{VirtualKey::ANSI_Grave, std::nullopt},
      {VirtualKey::ANSI_Semicolon, OEM_1},
      {VirtualKey::ANSI_Quote, OEM_7}}},  // the later of the two remains
    // The seven characters permuted: every key follows its character.
    {"permuted",
     {{OEM_1, ch(U'/')},
      {OEM_2, ch(U';')},
      {OEM_3, ch(U'[')},
      {OEM_4, ch(U'`')},
      {OEM_5, ch(U']')},
      {OEM_6, ch(U'\\')},
      {OEM_7, ch(U'\'')}},
     {VirtualKey::ANSI_Slash, VirtualKey::ANSI_Semicolon, VirtualKey::ANSI_LeftBracket,
      VirtualKey::ANSI_Grave, VirtualKey::ANSI_RightBracket, VirtualKey::ANSI_Backslash,
      VirtualKey::ANSI_Quote},
     {{VirtualKey::ANSI_Semicolon, OEM_2},
      {VirtualKey::ANSI_Slash, OEM_1},
      {VirtualKey::ANSI_Grave, OEM_4},
      {VirtualKey::ANSI_LeftBracket, OEM_3},
      {VirtualKey::ANSI_Backslash, OEM_6},
      {VirtualKey::ANSI_RightBracket, OEM_5},
      {VirtualKey::ANSI_Quote, OEM_7}}},
    // A dead key that would type one of the seven is still a dead key.
    {"dead_backtick",
     {{OEM_3, dead(U'`')}, {OEM_6, ch(U'`')}},
     {VirtualKey::ANSI_Semicolon, VirtualKey::ANSI_Slash, VirtualKey::ANSI_Grave,
      VirtualKey::ANSI_LeftBracket, VirtualKey::ANSI_Backslash, VirtualKey::ANSI_Grave,
      VirtualKey::ANSI_Quote},
     {{VirtualKey::ANSI_Grave, OEM_6}, {VirtualKey::ANSI_RightBracket, std::nullopt}}},
};

class Layouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layouts, LayoutKeysFollowTheCharacterTheyType) {
    const LayoutCase& c = GetParam();
    SimLayout layout{.handle = 0x04070407, .keys = {}};
    for (const auto& [vk, key] : c.oem_keys) layout.keys[vk] = key;
    const SimKeyboardLayout sim(layout);

    const OemKeyMap map = build_oem_key_map(sim);
    // Entry i of OEM_KEY_DEFAULTS supplies the virtual key for element i of key_of_vk, so the two
    // have to stay in the same order.
    for (std::size_t i = 0; i < OEM_KEY_DEFAULTS.size(); ++i) {
        const std::uint16_t vk = OEM_KEY_DEFAULTS[i].vk;
        SCOPED_TRACE(::testing::Message() << "vk 0x" << std::hex << vk);
        EXPECT_EQ(map.key_of(vk), c.key_of_vk[i]);
        EXPECT_EQ(vk_to_key(vk, map), c.key_of_vk[i]);
    }
    // The key comes first in these pairs, the opposite of oem_keys, where the virtual key leads.
    for (const auto& [key, vk] : c.vk_of_key) {
        SCOPED_TRACE(enumerator_name(key));
        EXPECT_EQ(map.vk_of(key), vk);
        EXPECT_EQ(key_to_vk(key, map), vk);
    }
    // Keys outside the seven never depend on the layout.
    EXPECT_EQ(key_to_vk(VirtualKey::ANSI_Minus, map), 0xBD);
    EXPECT_EQ(vk_to_key(0xBC, map), VirtualKey::ANSI_Comma);
    // The map itself answers for the seven keys alone and gives std::nullopt for others. The free
    // functions still resolve keys such as comma and minus, so a missing map entry must not be
    // taken for an unknown key.
    EXPECT_EQ(map.key_of(0xBB), std::nullopt);
    EXPECT_EQ(map.vk_of(VirtualKey::ANSI_A), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(OemKeyMap, Layouts, ::testing::ValuesIn(LAYOUT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velto_lib::key
