// The synthetic input: masks, the own-input marker, decisions carried out and the keyboard lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "dravel-next/keyboard/engine_keyboard.hpp"
#include "dravel-next/keyboard/keyboard_events_handler.hpp"
#include "dravel-next/keyboard/modifier_masks.hpp"
#include "hook_sim_support.hpp"
#include "velto-engine/input_engine/compiled_keymap.hpp"
#include "velto-lib/log/capture_logs.hpp"

namespace dravel_next::testing {
namespace {

using namespace services;
using velto_lib::key::VirtualKey;
using velto_os::KeyStroke;
namespace ie = velto_engine::input_engine;

// On Windows the virtual key of a letter is its upper-case character code, so this is 67, the
// number the log line about a left-out modifier shows.
constexpr std::uint16_t VK_C = 'C';

// The second field of a stroke tells a release from a press: false is down, true is up.
KeyStroke down(std::uint16_t vk) {
    return {vk, false};
}
KeyStroke up(std::uint16_t vk) {
    return {vk, true};
}

// Codes without a virtual key give an empty optional. Code 0 is a real key ('A'), so zero could
// not serve as the mark for "none". Code 60 keeps its side (161, right Shift), while 58 and 59
// give the side-less 18 and 17.
TEST(ModifierMasks, KeyCodeToVk) {
    struct Case {
        std::uint32_t code;
        std::optional<std::uint16_t> vk;
    };
    const Case cases[] = {
        {4099, std::nullopt},
        {52, std::nullopt},
        {4096, std::nullopt},
        {0, 'A'},
        {123, 37},
        {60, 161},
        {58, 18},
        {59, 17},
    };
    for (const auto& c : cases) EXPECT_EQ(key_code_to_vk(c.code), c.vk) << c.code;
}

// The two masks are stored separately, so both start out non-zero here: a reset that forgot one of
// them would leave its value behind.
TEST(ModifierMasks, ResetClearsBoth) {
    ModifierState.store(0x111);
    passed_modifiers.store(0x400);
    reset_modifier_state();
    EXPECT_EQ(ModifierState.load(), 0);
    EXPECT_EQ(passed_modifiers.load(), 0);
}

struct ExecuteTest : ::testing::Test {
    HookSim sim;

    // Names the payload by its number of keys: exactly one is "send_key", several or none
    // "send_key_sequence". The size is read before the vector is moved into the payload.
    bool run_payload(std::vector<ie::PreparedKey> keys) {
        payload.name = keys.size() == 1 ? "send_key" : "send_key_sequence";
        payload.keys = std::move(keys);
        return execute_key_output(ie::KeyOutput::send_payload(payload));
    }
    ie::PreparedPayload payload;
};

using K = VirtualKey;

TEST_F(ExecuteTest, PayloadsBecomeOneMarkedBatch) {
    struct Case {
        const char* what;
        std::uint16_t held_mask;
        std::vector<ie::PreparedKey> keys;
        std::vector<KeyStroke> batch;
    };
    // The batch is built in a fixed order: masking key tap, release of the held keys, the
    // combinations, the held keys pressed again, masking key tap. With nothing held the taps fall
    // away. A combination's own modifiers are released in reverse (16 and 91 down, then 91 and 16
    // up), whereas held keys are released and pressed again in the same order (162, 160).
    const Case cases[] = {
        {"ctrl-c under right Alt: the masking key keeps Alt from being alone",
         MASK_RALT,
         {{{K::Control}, K::ANSI_C}},
         {down(MASKING_KEY), up(MASKING_KEY), up(165), down(17), down(VK_C), up(VK_C), up(17),
          down(165), down(MASKING_KEY), up(MASKING_KEY)}},
        {"left Win is masked as Alt is",
         MASK_LWIN,
         {{{K::Control}, K::ANSI_C}},
         {down(MASKING_KEY), up(MASKING_KEY), up(91), down(17), down(VK_C), up(VK_C), up(17),
          down(91), down(MASKING_KEY), up(MASKING_KEY)}},
        {"sided modifiers are sent side-less",
         0,
         {{{K::RightShift, K::RightCommand}, K::ANSI_C}},
         {down(16), down(91), down(VK_C), up(VK_C), up(91), up(16)}},
        {"a sequence under Shift, masked as Alt is: a lone Shift switches input methods",
         MASK_LSHIFT,
         {{{K::Control}, K::ANSI_C}, {{}, K::ANSI_V}},
         {down(MASKING_KEY), up(MASKING_KEY), up(160), down(17), down(VK_C), up(VK_C), up(17),
          down('V'), up('V'), down(160), down(MASKING_KEY), up(MASKING_KEY)}},
        {"no keys: only the held keys, masked",
         MASK_LCTRL | MASK_LSHIFT,
         {},
         {down(MASKING_KEY), up(MASKING_KEY), up(162), up(160), down(162), down(160),
          down(MASKING_KEY), up(MASKING_KEY)}},
        {"a key or modifier without a virtual key is skipped",
         0,
         {{{}, K::Function}, {{K::Function}, K::ANSI_C}},
         {down(VK_C), up(VK_C)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The simulation is shared by all cases of the loop, so its records are emptied before
        // each one; the checks below count from zero.
        sim.injector.batches.clear();
        sim.injector.markers.clear();
        // The held modifiers are read from this mask and not from the payload.
        passed_modifiers.store(c.held_mask);
        EXPECT_TRUE(run_payload(c.keys));
        // One batch for the whole output: releasing the held keys, the combinations and pressing
        // the held keys again are handed over in a single injection.
        ASSERT_EQ(sim.injector.batches.size(), 1u);
        EXPECT_EQ(sim.injector.batches[0], c.batch);
        EXPECT_EQ(sim.injector.markers[0], OWN_INPUT_MARKER);
        // The batch must not leave a hold on the keyboard lock behind once it has been sent.
        EXPECT_FALSE(keyboard_lock.held());
    }
}

// A combination has room for eight modifiers, and duplicates take up room too. Of the nine Shifts
// the last is dropped with one log line, while the output itself still succeeds. The log names the
// sided key 160, but the strokes counted below are the side-less 16.
TEST_F(ExecuteTest, ModifiersBeyondTheCombinationsRoomAreLoggedAndLeftOut) {
    velto_lib::log::CaptureLogs logs;
    std::vector<K> nine(9, K::Shift);
    EXPECT_TRUE(run_payload({{nine, K::ANSI_C}, {{}, K::ANSI_V}}));
    EXPECT_EQ(count_lines(logs,
                          "modifier vk 160 left out of the combination with vk 67: more "
                          "than 8"),
              1);
    ASSERT_EQ(sim.injector.batches.size(), 1u);
    const auto& batch = sim.injector.batches[0];
    EXPECT_EQ(std::count(batch.begin(), batch.end(), down(16)), 8);
    // As many releases as presses: a dropped modifier must not leave a lone release in the batch.
    EXPECT_EQ(std::count(batch.begin(), batch.end(), up(16)), 8);
}

// A single key without modifiers of its own leaves a held Shift down, so Shift with an arrow keeps
// its meaning. There is no release and no masking key here, and the press and the release go out
// as two batches instead of one.
TEST_F(ExecuteTest, PlainKeyKeepsHeldModifiers) {
    passed_modifiers.store(MASK_LSHIFT);
    EXPECT_TRUE(run_payload({{{}, K::LeftArrow}}));
    const std::vector<std::vector<KeyStroke>> expected{{down(37)}, {up(37)}};
    EXPECT_EQ(sim.injector.batches, expected);
}

// The result tells whether the key has been dealt with: false lets it through to the system, true
// keeps it back. Neither decision injects anything.
TEST_F(ExecuteTest, SimpleDecisions) {
    EXPECT_FALSE(execute_key_output(ie::KeyOutput::pass_to_os()));
    EXPECT_TRUE(execute_key_output(ie::KeyOutput::swallow()));
    EXPECT_TRUE(sim.injector.batches.empty());
}

// The dispatcher's bracket: one call per key, the masking key around the held modifiers.
TEST_F(ExecuteTest, ReleaseAndRestoreBracket) {
    // The lock's age is measured on the wall clock, so the test sets it to a fixed point and moves
    // it by hand.
    sim.desk.set_wall_time(std::chrono::system_clock::time_point(std::chrono::hours(1000)));
    passed_modifiers.store(MASK_LCTRL | MASK_RALT);
    release_and_store_modifiers_holding();
    EXPECT_TRUE(keyboard_lock.held());
    release_and_store_modifiers_holding();  // still fresh: nothing sent again
    // In contrast to a payload, each stroke is a batch of its own here. Four batches after two
    // calls show that the second call found the lock fresh and sent nothing.
    const std::vector<std::vector<KeyStroke>> ups{
        {down(MASKING_KEY)}, {up(MASKING_KEY)}, {up(162)}, {up(165)}};
    EXPECT_EQ(sim.injector.batches, ups);

    velto_lib::log::CaptureLogs logs;
    // 5001 ms after the first call, which is past the lock's time limit.
    sim.desk.set_wall_time(std::chrono::system_clock::time_point(std::chrono::hours(1000)) +
                           std::chrono::milliseconds(5001));
    release_and_store_modifiers_holding();
    EXPECT_EQ(count_lines(logs, "Keyboard lock timeout detected, forcing unlock"), 1);
    // Four batches from the first release and four from this one: after the forced unlock the held
    // keys are released anew. The old hold is dropped and not added to, so there is one owner and
    // not two.
    EXPECT_EQ(sim.injector.batches.size(), 8u);
    EXPECT_EQ(keyboard_lock.owners(), 1u);

    sim.injector.batches.clear();
    // One restore ends the bracket, however many release calls came before. The masking key now
    // comes after the held keys, the mirror image of the release.
    restore_modifiers_holding();
    const std::vector<std::vector<KeyStroke>> downs{
        {down(162)}, {down(165)}, {down(MASKING_KEY)}, {up(MASKING_KEY)}};
    EXPECT_EQ(sim.injector.batches, downs);
    EXPECT_FALSE(keyboard_lock.held());

    sim.injector.batches.clear();
    restore_modifiers_holding();  // no bracket open
    EXPECT_TRUE(sim.injector.batches.empty());

    passed_modifiers.store(MASK_LSHIFT);  // a lone Shift switches input methods: masked too
    release_and_store_modifiers_holding();
    restore_modifiers_holding();
    const std::vector<std::vector<KeyStroke>> shift{{down(MASKING_KEY)}, {up(MASKING_KEY)},
                                                    {up(160)},           {down(160)},
                                                    {down(MASKING_KEY)}, {up(MASKING_KEY)}};
    EXPECT_EQ(sim.injector.batches, shift);
}

// The lock counts its owners. A payload sent inside the bracket takes and gives back a hold of its
// own, so the dispatcher's hold lasts until its restore.
TEST_F(ExecuteTest, LockOutlivesAnotherHoldersBatch) {
    release_and_store_modifiers_holding();
    EXPECT_TRUE(run_payload({{{K::Control}, K::ANSI_C}}));
    EXPECT_TRUE(keyboard_lock.held()) << "the hook's batch must not free the dispatcher's hold";
    restore_modifiers_holding();
    EXPECT_FALSE(keyboard_lock.held());
}

// The key comes first and the modifiers second. Each stroke is a batch of its own, and several
// modifiers are released in the order they were pressed (17, then 16), not in reverse as in a
// payload.
TEST_F(ExecuteTest, ChordHelpers) {
    send_chord(45, 16);
    const std::uint16_t mods[] = {17, 16};
    send_chord_multi('X', mods);
    const std::vector<std::vector<KeyStroke>> expected{
        {down(16)}, {down(45)},  {up(45)},  {up(16)}, {down(17)},
        {down(16)}, {down('X')}, {up('X')}, {up(17)}, {up(16)}};
    EXPECT_EQ(sim.injector.batches, expected);
}

}  // namespace
}  // namespace dravel_next::testing
