// Key texts: how the host names a key event, and the parts the engine reads back out of one.
#include <gtest/gtest.h>

#include "velto-engine/input_engine/key_chord.hpp"
#include "velto-engine/input_engine/key_text.hpp"

namespace velto_engine::input_engine {
namespace {

// Checks key texts in both directions. One table of keys and held modifiers runs through two
// parameterised tests: the first compares the composed text, the second parses that text and
// expects the same chord and the same text back. Two plain tests cover texts outside that round
// trip: those parse_key_chord must refuse, and the looser helpers that take a key name or an
// unsided form even from some of the refused texts, such as "caps-h".
struct ComposeCase {
    std::string_view name;
    VirtualKey key;
    HeldModifiers held;
    std::optional<std::string_view> expected;
};
void PrintTo(const ComposeCase& c, std::ostream* os) {
    *os << c.name;
}

// The order in the text comes from the engine's table, not from the order the set was filled in:
// all_eight_held lists its modifiers backwards and still gives ctrl, alt, shift, super, with left
// before right. A held modifier that is itself the key is written once.
const ComposeCase COMPOSE_CASES[] = {
    {"plain_key", VirtualKey::ANSI_A, {}, "a"},
    {"two_held_in_table_order",
     VirtualKey::ANSI_A,
     {VirtualKey::Shift, VirtualKey::Control},
     "ctrl_left-shift_left-a"},
    {"all_eight_held",
     VirtualKey::ANSI_A,
     {VirtualKey::RightCommand, VirtualKey::Command, VirtualKey::RightShift, VirtualKey::Shift,
      VirtualKey::RightOption, VirtualKey::Option, VirtualKey::RightControl, VirtualKey::Control},
     "ctrl_left-ctrl_right-alt_left-alt_right-shift_left-shift_right-super_left-super_right-a"},
    {"modifier_key_not_repeated", VirtualKey::Shift, {VirtualKey::Shift}, "shift_left"},
    {"modifier_key_with_another",
     VirtualKey::Shift,
     {VirtualKey::Shift, VirtualKey::Control},
     "ctrl_left-shift_left"},
    {"key_without_name", VirtualKey::Function, {VirtualKey::Shift}, std::nullopt},
    {"punctuation", VirtualKey::ANSI_Comma, {VirtualKey::RightOption}, "alt_right-,"},
};

class ComposeKeyText : public ::testing::TestWithParam<ComposeCase> {};

TEST_P(ComposeKeyText, NamesTheHeldModifiersThenTheKey) {
    const auto text = compose_key_text(GetParam().key, GetParam().held);
    // This has to stop the test on a mismatch, because the check below dereferences the expected
    // value whenever a text exists.
    ASSERT_EQ(text.has_value(), GetParam().expected.has_value());
    if (text) {
        EXPECT_EQ(text->view(), *GetParam().expected);
    }
}

// The engine reads a key text back into the chord the host composed it from, and the chord
// gives the same text again.
TEST_P(ComposeKeyText, ReadsBackIntoTheSameChord) {
    const auto text = compose_key_text(GetParam().key, GetParam().held);
    // A key without a name has no text to read back, so its row ends here and passes.
    if (!text) return;
    const auto chord = parse_key_chord(text->view());
    ASSERT_TRUE(chord) << text->view();
    // For modifier_key_not_repeated the text is just "shift_left", yet it must equal a chord built
    // with Shift both as the key and as a held modifier.
    EXPECT_EQ(*chord, KeyChord(GetParam().key, GetParam().held));
    EXPECT_EQ(chord->text().view(), text->view());
}

INSTANTIATE_TEST_SUITE_P(InputEngine, ComposeKeyText, ::testing::ValuesIn(COMPOSE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Texts the host never composes name no chord: the engine passes them on.
TEST(InputEngineKeyText, ReadsNoChordFromTextsOfAnotherForm) {
    // The refused forms include an unsided or custom modifier, an empty part between or beside
    // dashes, a plain key used as a modifier, an unknown name, and a sided name in the wrong
    // letter case.
    for (std::string_view text : {"", "caps-h", "ctrl-a", "shift_left-", "-a", "shift_left--a",
                                  "a-shift_left-b", "kp_enter-", "nokey", "Shift_left-a"})
        EXPECT_FALSE(parse_key_chord(text)) << text;
}

TEST(InputEngineKeyText, ReadsKeyNameAndUnsidedForm) {
    struct Case {
        std::string_view text;
        std::string_view key_name;
        std::optional<std::string_view> unsided;
    };
    // The key name is the last part of the text. The unsided form exists when a sided name was
    // there to rewrite, so "ctrl-a" gives none, while "caps-super_right-h" keeps caps and changes
    // super_right alone.
    const Case cases[] = {
        {"ctrl_left-alt_right-a", "a", "ctrl-alt-a"},
        {"a", "a", std::nullopt},
        {"caps-h", "h", std::nullopt},
        {"shift_left", "shift_left", "shift"},
        {"ctrl-a", "a", std::nullopt},
        {"ctrl_left-shift_right-a", "a", "ctrl-shift-a"},
        {"caps-super_right-h", "h", "caps-super-h"},
        {"f13", "f13", std::nullopt},
    };
    for (const Case& c : cases) {
        // The rows share one test, so the trace tells which text a failure belongs to.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(key_name_of_text(c.text), c.key_name);
        const auto unsided = expand_modifier_side_names(c.text);
        ASSERT_EQ(unsided.has_value(), c.unsided.has_value());
        if (unsided) {
            EXPECT_EQ(unsided->view(), *c.unsided);
        }
    }
}

}  // namespace
}  // namespace velto_engine::input_engine
