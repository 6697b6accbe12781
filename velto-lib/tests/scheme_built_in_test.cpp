/*
 * Compares the built-in hotkey schemes with stored JSON text. The parameterized suite builds one
 * scheme per kind, checks its plain fields, then compares the compact text of its bindings with a
 * golden file picked by name_id. Two separate tests pin the order of the listed schemes and the
 * full text of the scheme of kind 3, which the list leaves out.
 */
#include "velto-lib/scheme/built_in_key_scheme.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "test-support/test_paths.hpp"

namespace velto_lib::scheme {
namespace {

// The 85 bindings written out row by row from the product's table, with M put in.
std::string golden_key_settings(std::string_view name_id) {
    // Binary mode keeps the stored bytes as they are, because the caller compares the whole
    // string. The fixture must match the output of compact_text exactly, down to the last byte.
    std::ifstream in(fmt::format("{}/scheme/{}_key_settings.json", DRAVEL_FIXTURES_DIR, name_id),
                     std::ios::binary);
    // A fatal ASSERT cannot be used in a function that returns a value. With a missing file the
    // reading goes on, gives an empty string, and the caller's comparison fails as well.
    EXPECT_TRUE(in) << "missing fixture for " << name_id;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct SchemeCase {
    BuiltInKeySchemeKind kind;
    std::string_view name_id;
    std::string_view binding_9;
    std::string_view binding_85;
};
void PrintTo(const SchemeCase& c, std::ostream* os) {
    *os << c.name_id;
}

class BuiltInLayoutScheme : public ::testing::TestWithParam<SchemeCase> {};

TEST_P(BuiltInLayoutScheme, HoldsTheTableWithItsModifier) {
    const HotkeyScheme scheme = built_in_key_scheme_by_kind(GetParam().kind);
    EXPECT_EQ(scheme.name_id, GetParam().name_id);
    EXPECT_EQ(scheme.desc, "");
    EXPECT_EQ(scheme.version, HotkeySchemeVersion::V20240427);
    EXPECT_EQ(scheme.effective_scopes, std::set<EffectiveScope>{EffectiveScope::global()});
    EXPECT_EQ(scheme.scheme_type, HotkeySchemeType::BuiltIn);
    EXPECT_EQ(scheme.extra_modifier_keys, std::set<VirtualKey>{VirtualKey::CapsLock});
    // Fatal on purpose: indexes 8 and 84 below would read past the end of a shorter table.
    ASSERT_EQ(scheme.key_settings.size(), 85u);

    EXPECT_EQ(compact_text(key_settings_to_value(scheme.key_settings)),
              golden_key_settings(GetParam().name_id));
    EXPECT_EQ(compact_text(hotkey_setting_to_value(scheme.key_settings[0])),
              R"([[null,[57,4096]],"ToggleCapsLock",[]])");
    // The field names count from one and the vector from zero, so binding_9 is index 8 and
    // binding_85 is index 84.
    EXPECT_EQ(compact_text(hotkey_setting_to_value(scheme.key_settings[8])), GetParam().binding_9);
    EXPECT_EQ(compact_text(hotkey_setting_to_value(scheme.key_settings[84])),
              GetParam().binding_85);

    // Two bindings with the same key set would collapse into one entry here and leave 84.
    std::set<KeySet> distinct;
    for (const HotkeySetting& s : scheme.key_settings) distinct.insert(s.key_set);
    EXPECT_EQ(distinct.size(), 85u) << "two bindings share a key set";
}

// The same row is written [57,58] in one scheme and [55,57] in the other: the modifier takes its
// place in ascending order, not a fixed position.
INSTANTIATE_TEST_SUITE_P(
    KeyScheme, BuiltInLayoutScheme,
    ::testing::Values(SchemeCase{BuiltInKeySchemeKind::Windows, "dravel_2_0_win",
                                 R"([[14,[57,58]],"MoveUpN",[5]])",
                                 R"([[9,[56,57,58]],"ExtraClipboardPastePlainText",["2"]])"},
                      SchemeCase{BuiltInKeySchemeKind::Mac, "dravel_2_0_mac",
                                 R"([[14,[55,57]],"MoveUpN",[5]])",
                                 R"([[9,[55,56,57]],"ExtraClipboardPastePlainText",["2"]])"}),
    [](const auto& info) { return std::string(name(info.param.kind)); });

TEST(BuiltInKeySchemes, AreTheWindowsThenTheMacSchemeWithoutTheHiddenOne) {
    const auto list = built_in_key_schemes();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name_id, "dravel_2_0_win");
    EXPECT_EQ(list[1].name_id, "dravel_2_0_mac");
    // Building the scheme directly with Option as the modifier must give a value equal to the
    // listed one.
    EXPECT_EQ(list[0], build_key_scheme("dravel_2_0_win", VirtualKey::Option));
}

TEST(BuiltInKeySchemes, HiddenSchemeIsKindThreeWithItsTwoFiveModifierBindings) {
    // The cast pins the number 3 itself, so renumbering the kinds fails here.
    const HotkeyScheme hidden = built_in_key_scheme_by_kind(static_cast<BuiltInKeySchemeKind>(3));
    EXPECT_EQ(
        compact_text(hotkey_scheme_to_value(hidden)),
        R"({"name_id":"Hidden","desc":"","version":"V20190601","effective_scopes":["Global"],)"
        R"("scheme_type":"BuiltIn","key_settings":[[[13,[55,56,57,58,59]],"ShowAppInfo",[]],)"
        R"([[40,[55,56,57,58,59]],"HiddenShowKeyboardMap",[]]],"extra_modifier_keys":[57]})");
}

}  // namespace
}  // namespace velto_lib::scheme
