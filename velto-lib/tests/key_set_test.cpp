/*
 * Checks key sets: the trigger they imply, their JSON form with its error texts, and their debug
 * form. A KeySet pairs an optional key with an ordered set of modifier codes, and the markers Tap,
 * KeyDown and LongPress travel in that same set. Expected sets are built with set_of, inputs for
 * reading come from Json::parse, and output is compared as literal text, which fixes the order of
 * the codes too.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "velto-lib/key/key_set.hpp"
#include "velto-lib/tests/key_print.hpp"

namespace velto_lib::key {
namespace {

using json::Json;
using K = VirtualKey;

// The modifiers land in a std::set, so the order in which a test lists them has no effect.
KeySet set_of(std::optional<VirtualKey> key, std::set<VirtualKey> modifiers) {
    return KeySet{key, std::move(modifiers)};
}

TEST(KeySet, TriggerKindAndRemovingTriggers) {
    // LongPress wins over Tap, and KeyDown is the result both when it is marked and when no marker
    // is present. Removing triggers drops all three markers together and leaves the key alone:
    // Control, Tap, LongPress and KeyDown shrink to Control.
    const struct {
        KeySet set;
        TriggerKind trigger;
        KeySet without;
    } cases[] = {
        {set_of(K::ANSI_A, {K::Command}), TriggerKind::KeyDown, set_of(K::ANSI_A, {K::Command})},
        {set_of(std::nullopt, {K::CapsLock, K::Tap}), TriggerKind::Tap,
         set_of(std::nullopt, {K::CapsLock})},
        {set_of(K::ANSI_Minus, {K::RightShift, K::LongPress}), TriggerKind::LongPress,
         set_of(K::ANSI_Minus, {K::RightShift})},
        {set_of(K::ANSI_A, {K::Tap, K::LongPress}), TriggerKind::LongPress, set_of(K::ANSI_A, {})},
        {set_of(K::ANSI_A, {K::KeyDown}), TriggerKind::KeyDown, set_of(K::ANSI_A, {})},
        {set_of(K::ANSI_A, {K::Control, K::Tap, K::LongPress, K::KeyDown}), TriggerKind::LongPress,
         set_of(K::ANSI_A, {K::Control})},
        {set_of(std::nullopt, {}), TriggerKind::KeyDown, set_of(std::nullopt, {})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{}", c.set));
        EXPECT_EQ(key_set_trigger(c.set), c.trigger);
        EXPECT_EQ(key_set_without_triggers(c.set), c.without);
    }
}

TEST(KeySet, JsonFormRoundTrips) {
    // The form is a pair of key and modifier list, with null for no key. Modifiers are written in
    // ascending code order whatever the order given: KeyDown, LongPress and Shift come out as 56,
    // 4097, 4098.
    const struct {
        KeySet set;
        std::string_view json;
    } cases[] = {
        {set_of(K::ANSI_A, {K::Command, K::Control}), "[0,[55,59]]"},
        {set_of(std::nullopt, {K::CapsLock, K::Tap}), "[null,[57,4096]]"},
        {set_of(std::nullopt, {}), "[null,[]]"},
        {set_of(K::UpArrow, {K::KeyDown, K::LongPress, K::Shift}), "[126,[56,4097,4098]]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(serialize_key_set(c.set).dump(), c.json);
        // Reads the literal text rather than the output just produced, so matching mistakes in
        // writer and reader cannot cancel out.
        const auto read = read_key_set(Json::parse(c.json));
        ASSERT_TRUE(read.has_value()) << read.error().message;
        EXPECT_EQ(*read, c.set);
    }
}

// The codes stand in the order of the error text, which is not numeric: 36 follows 92, and 10
// comes after 126. Sorting them would break the comparisons. Numbers absent here, such as 52, 66
// and 127, serve the tests as unknown codes.
std::string all_codes() {
    return "0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, "
           "25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, "
           "47, 50, 65, 67, 69, 71, 75, 76, 78, 81, 82, 83, 84, 85, 86, 87, 88, 89, 91, 92, 36, "
           "48, 49, 51, 53, 55, 56, 57, 58, 59, 54, 60, 61, 62, 63, 64, 72, 73, 74, 79, 80, 90, "
           "96, 97, 98, 99, 100, 101, 103, 105, 106, 107, 109, 111, 113, 114, 115, 116, 117, "
           "118, 119, 120, 121, 122, 123, 124, 125, 126, 10, 93, 94, 95, 102, 104, 4096, 4097, "
           "4098";
}

TEST(KeySet, ReadingKeepsTheFirstErrorText) {
    // A code passes two checks. It must first be a u32, so -1 and 4294967296 fail with the integer
    // wording; then it must be a known code, and that error prints the bare number. As for tuples
    // in general, an extra element is reported only after the first two have been read.
    const struct {
        std::string_view json;
        std::string error;
    } cases[] = {
        {"[0]", "invalid length 1, expected tuple struct KeySet with 2 elements"},
        {"[]", "invalid length 0, expected tuple struct KeySet with 2 elements"},
        {"[0, [], 1]", "invalid length 3, expected fewer elements in array"},
        {"{\"key\": 0}", "invalid type: map, expected tuple struct KeySet"},
        {"\"a\"", "invalid type: string \"a\", expected tuple struct KeySet"},
        {"[0, 59]", "invalid type: integer `59`, expected a sequence"},
        {"[0, null]", "invalid type: null, expected a sequence"},
        {"[-1, []]", "invalid value: integer `-1`, expected u32"},
        {"[4294967296, []]", "invalid value: integer `4294967296`, expected u32"},
        {"[1.5, []]", "invalid type: floating point `1.5`, expected u32"},
        {"[\"a\", []]", "invalid type: string \"a\", expected u32"},
        {"[0, [true]]", "invalid type: boolean `true`, expected u32"},
        {"[0, [52]]", "invalid value: 52, expected one of: " + all_codes()},
        {"[4099, []]", "invalid value: 4099, expected one of: " + all_codes()},
        {"[127, [55]]", "invalid value: 127, expected one of: " + all_codes()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto set = read_key_set(Json::parse(c.json));
        // The set is dereferenced only if this check fails, which is when it does hold a value.
        ASSERT_FALSE(set.has_value()) << fmt::format("{}", *set);
        EXPECT_EQ(set.error().message, c.error);
    }
}

TEST(KeySet, DuplicateModifiersCollapse) {
    // A repeated code is no error; the set keeps one copy.
    const auto set = read_key_set(Json::parse("[0, [59, 59]]"));
    ASSERT_TRUE(set.has_value()) << set.error().message;
    EXPECT_EQ(*set, set_of(K::ANSI_A, {K::Control}));
    const auto codes = read_key_code_set(Json::parse("[59, 55, 59]"));
    ASSERT_TRUE(codes.has_value()) << codes.error().message;
    EXPECT_EQ(*codes, (std::set<VirtualKey>{K::Command, K::Control}));
}

TEST(KeySet, CodeSetReading) {
    const auto empty = read_key_code_set(Json::parse("[]"));
    ASSERT_TRUE(empty.has_value()) << empty.error().message;
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(serialize_key_code_set({K::Control, K::Command, K::Tap}).dump(), "[55,59,4096]");
    // A code set is the modifier list on its own. In [55, null] the valid 55 is passed and the
    // null after it is reported.
    const struct {
        std::string_view json;
        std::string error;
    } cases[] = {
        {"{}", "invalid type: map, expected a sequence"},
        {"null", "invalid type: null, expected a sequence"},
        {"[55, null]", "invalid type: null, expected u32"},
        {"[55, 66]", "invalid value: 66, expected one of: " + all_codes()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto codes = read_key_code_set(Json::parse(c.json));
        ASSERT_FALSE(codes.has_value());
        EXPECT_EQ(codes.error().message, c.error);
    }
}

TEST(KeySet, DebugFormNamesTheCodes) {
    // Modifiers appear by name but in code order, so Command (55) comes before Tap (4096).
    EXPECT_EQ(fmt::format("{}", set_of(K::ANSI_A, {K::Command, K::Tap})),
              "KeySet { key: Some(ANSI_A), modifiers: {Command, Tap} }");
    EXPECT_EQ(fmt::format("{}", set_of(std::nullopt, {})), "KeySet { key: None, modifiers: {} }");
}

}  // namespace
}  // namespace velto_lib::key
