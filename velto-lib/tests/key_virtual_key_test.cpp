/*
 * Checks the key tables in both directions: from a code to its key, names and Windows virtual key,
 * and back from names and virtual keys to keys. One table of expected rows drives both the lookup
 * test and the declared-order test, so the order of its rows matters as much as their contents.
 * The way back from virtual keys has its own expectations because it loses information: several
 * virtual keys lead to one key, and two keypad keys come back as Return. The tests share no
 * mutable state and can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

#include "velto-lib/key/oem_key_map.hpp"
#include "velto-lib/key/virtual_key.hpp"
#include "velto-lib/tests/key_print.hpp"

namespace velto_lib::key {
namespace {

// Every key code with its enumerator, key name ("" for none) and Windows virtual key (0 for
// none; the layout keys with the virtual key of a US layout).
struct KeyRow {
    std::uint32_t code;
    std::string_view enumerator;
    // Punctuation is mostly named by its own character, such as "=" or "[", but minus, backslash
    // and backtick are spelled out. The "-" in a combo such as "ctrl-c" separates modifier and
    // key.
    std::string_view name;
    // Not unique across rows: Return, kp_enter and kp_equal share 0x0D, so this column can't serve
    // as a lookup key.
    std::uint16_t vk;
};
// Rows stand in the declared order of ALL_VIRTUAL_KEYS, not in numeric order: code 36 follows 92,
// and code 10 comes near the end. A new key needs its row at the matching position, or the order
// test fails. The three trigger codes are left out because they have neither name nor virtual key.
constexpr KeyRow KEY_ROWS[] = {
    {0, "ANSI_A", "a", 0x41},
    {1, "ANSI_S", "s", 0x53},
    {2, "ANSI_D", "d", 0x44},
    {3, "ANSI_F", "f", 0x46},
    {4, "ANSI_H", "h", 0x48},
    {5, "ANSI_G", "g", 0x47},
    {6, "ANSI_Z", "z", 0x5A},
    {7, "ANSI_X", "x", 0x58},
    {8, "ANSI_C", "c", 0x43},
    {9, "ANSI_V", "v", 0x56},
    {11, "ANSI_B", "b", 0x42},
    {12, "ANSI_Q", "q", 0x51},
    {13, "ANSI_W", "w", 0x57},
    {14, "ANSI_E", "e", 0x45},
    {15, "ANSI_R", "r", 0x52},
    {16, "ANSI_Y", "y", 0x59},
    {17, "ANSI_T", "t", 0x54},
    {18, "ANSI_1", "1", 0x31},
    {19, "ANSI_2", "2", 0x32},
    {20, "ANSI_3", "3", 0x33},
    {21, "ANSI_4", "4", 0x34},
    {22, "ANSI_6", "6", 0x36},
    {23, "ANSI_5", "5", 0x35},
    {24, "ANSI_Equal", "=", 0xBB},
    {25, "ANSI_9", "9", 0x39},
    {26, "ANSI_7", "7", 0x37},
    {27, "ANSI_Minus", "minus", 0xBD},
    {28, "ANSI_8", "8", 0x38},
    {29, "ANSI_0", "0", 0x30},
    {30, "ANSI_RightBracket", "]", 0xDD},
    {31, "ANSI_O", "o", 0x4F},
    {32, "ANSI_U", "u", 0x55},
    {33, "ANSI_LeftBracket", "[", 0xDB},
    {34, "ANSI_I", "i", 0x49},
    {35, "ANSI_P", "p", 0x50},
    {37, "ANSI_L", "l", 0x4C},
    {38, "ANSI_J", "j", 0x4A},
    {39, "ANSI_Quote", "'", 0xDE},
    {40, "ANSI_K", "k", 0x4B},
    {41, "ANSI_Semicolon", ";", 0xBA},
    {42, "ANSI_Backslash", "backslash", 0xDC},
    {43, "ANSI_Comma", ",", 0xBC},
    {44, "ANSI_Slash", "/", 0xBF},
    {45, "ANSI_N", "n", 0x4E},
    {46, "ANSI_M", "m", 0x4D},
    {47, "ANSI_Period", ".", 0xBE},
    {50, "ANSI_Grave", "backtick", 0xC0},
    {65, "ANSI_KeypadDecimal", "kp_decimal", 0x6E},
    {67, "ANSI_KeypadMultiply", "kp_multiply", 0x6A},
    {69, "ANSI_KeypadPlus", "kp_plus", 0x6B},
    {71, "ANSI_KeypadClear", "kp_clear", 0x0C},
    {75, "ANSI_KeypadDivide", "kp_divide", 0x6F},
    {76, "ANSI_KeypadEnter", "kp_enter", 0x0D},
    {78, "ANSI_KeypadMinus", "kp_minus", 0x6D},
    {81, "ANSI_KeypadEquals", "kp_equal", 0x0D},
    {82, "ANSI_Keypad0", "kp_0", 0x60},
    {83, "ANSI_Keypad1", "kp_1", 0x61},
    {84, "ANSI_Keypad2", "kp_2", 0x62},
    {85, "ANSI_Keypad3", "kp_3", 0x63},
    {86, "ANSI_Keypad4", "kp_4", 0x64},
    {87, "ANSI_Keypad5", "kp_5", 0x65},
    {88, "ANSI_Keypad6", "kp_6", 0x66},
    {89, "ANSI_Keypad7", "kp_7", 0x67},
    {91, "ANSI_Keypad8", "kp_8", 0x68},
    {92, "ANSI_Keypad9", "kp_9", 0x69},
    {36, "Return", "enter", 0x0D},
    {48, "Tab", "tab", 0x09},
    {49, "Space", "space", 0x20},
    {51, "Delete", "backspace", 0x08},
    {53, "Escape", "esc", 0x1B},
    {55, "Command", "super_left", 0x5B},
    {56, "Shift", "shift_left", 0xA0},
    {57, "CapsLock", "caps", 0x14},
    {58, "Option", "alt_left", 0x12},
    {59, "Control", "ctrl_left", 0x11},
    {54, "RightCommand", "super_right", 0x5C},
    {60, "RightShift", "shift_right", 0xA1},
    {61, "RightOption", "alt_right", 0xA5},
    {62, "RightControl", "ctrl_right", 0xA3},
    {63, "Function", "", 0},
    {64, "F17", "f17", 0x80},
    {72, "VolumeUp", "vol_up", 0xAF},
    {73, "VolumeDown", "vol_down", 0xAE},
    {74, "Mute", "mute", 0xAD},
    {79, "F18", "f18", 0x81},
    {80, "F19", "f19", 0x82},
    {90, "F20", "f20", 0x83},
    {96, "F5", "f5", 0x74},
    {97, "F6", "f6", 0x75},
    {98, "F7", "f7", 0x76},
    {99, "F3", "f3", 0x72},
    {100, "F8", "f8", 0x77},
    {101, "F9", "f9", 0x78},
    {103, "F11", "f11", 0x7A},
    {105, "F13", "f13", 0x7C},
    {106, "F16", "f16", 0x7F},
    {107, "F14", "f14", 0x7D},
    {109, "F10", "f10", 0x79},
    {111, "F12", "f12", 0x7B},
    {113, "F15", "f15", 0x7E},
    {114, "Help", "help", 0x2F},
    {115, "Home", "home", 0x24},
    {116, "PageUp", "pageup", 0x21},
    {117, "ForwardDelete", "delete", 0x2E},
    {118, "F4", "f4", 0x73},
    {119, "End", "end", 0x23},
    {120, "F2", "f2", 0x71},
    {121, "PageDown", "pagedown", 0x22},
    {122, "F1", "f1", 0x70},
    {123, "LeftArrow", "left", 0x25},
    {124, "RightArrow", "right", 0x27},
    {125, "DownArrow", "down", 0x28},
    {126, "UpArrow", "up", 0x26},
    {10, "ISO_Section", "iso_section", 0},
    {93, "JIS_Yen", "jis_yen", 0},
    {94, "JIS_Underscore", "jis_underscore", 0},
    {95, "JIS_KeypadComma", "jis_kp_comma", 0},
    {102, "JIS_Eisu", "jis_eisu", 0},
    {104, "JIS_Kana", "jis_kana", 0x15},
};

// Walks the table once and checks the forward lookups and the name's way back for the same key, so
// a key can't be right in one lookup and wrong in another unnoticed.
TEST(VirtualKey, EveryKeyHasItsNameEnumeratorAndVirtualKey) {
    const OemKeyMap us;
    for (const KeyRow& row : KEY_ROWS) {
        SCOPED_TRACE(::testing::Message() << "code " << row.code);
        const auto key = key_from_code(row.code);
        // Stops the test here on an unknown code, because the lines below dereference the key.
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(code(*key), row.code);
        EXPECT_EQ(enumerator_name(*key), row.enumerator);
        EXPECT_EQ(fmt::format("{}", *key), row.enumerator);
        // A missing name becomes "", which matches the table's way of writing "no name".
        EXPECT_EQ(key_name(*key).value_or(""), row.name);
        // Function is the one row without a name. Looking up "" gives no key, so the way back
        // would fail for it.
        if (!row.name.empty()) {
            EXPECT_EQ(key_from_name(row.name), key);
        }
        const auto vk = key_to_vk(*key, us);
        // 0 stands for "no virtual key" here, as in the table; Function and JIS_Yen are such rows.
        EXPECT_EQ(vk.value_or(0), row.vk);
        // The overload without a layout has to agree with the explicit US layout, also where both
        // give nothing.
        EXPECT_EQ(key_to_vk(*key), vk)
            << "natively the simulated US layout, under Wine the prefix's US layout";
    }
}

TEST(VirtualKey, DeclaredOrderListsEveryValidCodeOnce) {
    // Must be fatal: the loop and the fixed indexes below would read past the end of a shorter
    // list. With 119 rows the expected size is 122.
    ASSERT_EQ(ALL_VIRTUAL_KEYS.size(), std::size(KEY_ROWS) + 3);
    for (std::size_t i = 0; i < std::size(KEY_ROWS); ++i)
        EXPECT_EQ(code(ALL_VIRTUAL_KEYS[i]), KEY_ROWS[i].code) << "position " << i + 1;
    // The triggers directly follow the table rows, whose last index is 118. Adding a row moves
    // these three indexes up by one.
    EXPECT_EQ(ALL_VIRTUAL_KEYS[119], VirtualKey::Tap);
    EXPECT_EQ(ALL_VIRTUAL_KEYS[120], VirtualKey::LongPress);
    EXPECT_EQ(ALL_VIRTUAL_KEYS[121], VirtualKey::KeyDown);
}

TEST(VirtualKey, KeyFromCodeAcceptsExactlyTheValidCodes) {
    // Gaps inside 0 to 126. Those 127 codes less these eight leave 119, the number of table rows.
    const std::set<std::uint32_t> missing = {52, 66, 68, 70, 77, 108, 110, 112};
    // Runs past 4098 so that both edges of the trigger range are covered: 4095 and 4099 must be
    // refused, 4096 to 4098 accepted.
    for (std::uint32_t c = 0; c < 5000; ++c) {
        const bool valid = (c <= 126 && !missing.contains(c)) || (c >= 4096 && c <= 4098);
        const auto key = key_from_code(c);
        EXPECT_EQ(key.has_value(), valid) << "code " << c;
        if (!valid) {
            // The error carries the refused code itself, so a caller can report which number was
            // bad.
            EXPECT_EQ(key.error(), InvalidKeyCode{c});
        }
    }
    // Large values guard against narrowing or signed comparison: 0x80000000 read as a signed
    // 32-bit number is negative and would slip under an upper limit of 126.
    for (std::uint32_t c : {NO_KEY_CODE, 0xFFFFFFFFu, 0x80000000u})
        EXPECT_FALSE(key_from_code(c).has_value()) << "code " << c;
}

// Triggers still have an enumerator name for printing, but no key name, so a keymap can't be told
// their name by key_name, and nothing to send.
TEST(VirtualKey, TriggerCodesHaveNoNameAndNoVirtualKey) {
    for (VirtualKey k : {VirtualKey::Tap, VirtualKey::LongPress, VirtualKey::KeyDown}) {
        SCOPED_TRACE(enumerator_name(k));
        EXPECT_TRUE(is_trigger(k));
        EXPECT_EQ(key_name(k), std::nullopt);
        EXPECT_EQ(key_to_vk(k), std::nullopt);
    }
    EXPECT_EQ(enumerator_name(VirtualKey::LongPress), "LongPress");
    EXPECT_FALSE(is_trigger(VirtualKey::CapsLock));
}

// Lookup is case-sensitive and doesn't trim: "caps" is a key, "Caps" and "a " are not. Note the
// crossed pair: the name "backspace" gives the enumerator Delete, and "delete" gives
// ForwardDelete.
TEST(VirtualKey, NamesAreExactAndModifierWordsWithoutSideAreNoKeys) {
    const struct {
        std::string_view name;
        std::optional<VirtualKey> key;
    } cases[] = {
        {"caps", VirtualKey::CapsLock},
        {"Caps", std::nullopt},
        {"fn", std::nullopt},
        {"ctrl", std::nullopt},
        {"win", std::nullopt},
        {"super", std::nullopt},
        {"shift", std::nullopt},
        {"super_left", VirtualKey::Command},
        {"ctrl_right", VirtualKey::RightControl},
        {"", std::nullopt},
        {"a ", std::nullopt},
        {"backspace", VirtualKey::Delete},
        {"delete", VirtualKey::ForwardDelete},
        {"=", VirtualKey::ANSI_Equal},
        {"0", VirtualKey::ANSI_0},
        {"zz", std::nullopt},
        {"~", std::nullopt},
        {"up", VirtualKey::UpArrow},
    };
    for (const auto& c : cases) EXPECT_EQ(key_from_name(c.name), c.key) << '"' << c.name << '"';
}

// Virtual keys without a side count as the left key: 0x10 and 0xA0 both give Shift, while 0xA1
// gives RightShift. Values above 0xFF must give no key rather than be cut to their low byte.
TEST(VirtualKey, VirtualKeysMapBackToOneCode) {
    const struct {
        std::uint16_t vk;
        std::optional<VirtualKey> key;
    } cases[] = {
        {0x0D, VirtualKey::Return},  // also sent for kp_enter and kp_equal, never seen as them
        {0x0C, VirtualKey::ANSI_KeypadClear},
        {0xFE, VirtualKey::ANSI_KeypadClear},
        {0x10, VirtualKey::Shift},
        {0xA0, VirtualKey::Shift},
        {0x11, VirtualKey::Control},
        {0xA2, VirtualKey::Control},
        {0x12, VirtualKey::Option},
        {0xA4, VirtualKey::Option},
        {0xA1, VirtualKey::RightShift},
        {0xA3, VirtualKey::RightControl},
        {0xA5, VirtualKey::RightOption},
        {0x5B, VirtualKey::Command},
        {0x5C, VirtualKey::RightCommand},
        {0x14, VirtualKey::CapsLock},
        {0x15, VirtualKey::JIS_Kana},
        {0x41, VirtualKey::ANSI_A},
        {0xBB, VirtualKey::ANSI_Equal},
        {0xDE, VirtualKey::ANSI_Quote},
        {0xC0, VirtualKey::ANSI_Grave},
        {0x83, VirtualKey::F20},
        {0xE2, std::nullopt},  // VK_OEM_102
        {0x84, std::nullopt},  // VK_F21
        {0x5D, std::nullopt},  // VK_APPS
        {0xFF, std::nullopt},
        {0x100, std::nullopt},
        {0xFFFF, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vk_to_key(c.vk), c.key) << "vk 0x" << std::hex << c.vk;
    }
    // Stops before 0x08, which is the virtual key of Delete (backspace).
    for (std::uint16_t vk = 0; vk <= 7; ++vk) EXPECT_EQ(vk_to_key(vk), std::nullopt) << vk;
}

// Round trip through the default layout: what is sent for a key must be recognised as that key, or
// a key would be seen as a different one when it comes back.
TEST(VirtualKey, EverySentVirtualKeyIsSeenAsTheSameKey) {
    for (VirtualKey k : ALL_VIRTUAL_KEYS) {
        const auto vk = key_to_vk(k);
        // Triggers, Function and most of the ISO and JIS keys have nothing to send, so there is no
        // way back to check.
        if (!vk) continue;
        // Both keypad keys go out as 0x0D, which maps back to Return; the virtual key alone can't
        // tell the three apart.
        const VirtualKey expected =
            (k == VirtualKey::ANSI_KeypadEnter || k == VirtualKey::ANSI_KeypadEquals)
                ? VirtualKey::Return
                : k;
        EXPECT_EQ(vk_to_key(*vk), expected) << enumerator_name(k);
    }
}

}  // namespace
}  // namespace velto_lib::key
