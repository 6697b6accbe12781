// The key path's fixed capacities and the hand-over slots: overflow has a defined outcome, and a
// newer value replaces one not yet taken.
#include <gtest/gtest.h>

#include "input_engine_support.hpp"
#include "velto-engine/input_engine/keymap_slot.hpp"

namespace velto_engine::input_engine::testing {
namespace {

// Pushes the engine past its limits on stack depth, timeout length and sequence length, then
// checks the slots that carry keymaps and the foreground application. The engine tests build a
// small keymap from JSON, drive an engine with explicit times from at_ms, and look at the rendered
// decisions, so no real time passes. The slot test needs no engine: it puts two values and takes
// until nothing is left.
TEST(InputEngineLimits, APushBeyondTheStackCapacityIsRefused) {
    const auto keymap = make_keymap_text(R"({"layers": [
        {"id": "base", "on_miss": "pass_to_os",
         "bindings": {"f1": {"action": "layer_push", "target": "m"}}},
        {"id": "m", "activation": {"type": "manual"}, "on_miss": "continue", "bindings": {}}]})",
                                         KeymapSource::loader);
    ForegroundAppSlot foreground;
    InputEngine engine(keymap, foreground);
    // Layer m binds nothing and continues on a miss, so f1 keeps reaching the push in base. The
    // last five pushes find the stack full, but the decision is still LayerStackChanged.
    for (std::size_t i = 0; i < MAX_LAYER_STACK + 5; ++i) {
        const DecisionList out = engine.key_down("f1", at_ms(static_cast<long long>(i)));
        EXPECT_EQ(out.own().kind, OutputKind::LayerStackChanged);
    }
    // The base layer is counted on top of the capacity. It sits at the highest index, below the
    // pushed layers.
    EXPECT_EQ(engine.layer_stack().size(), MAX_LAYER_STACK + 1);
    EXPECT_EQ(engine.layer_stack().id(MAX_LAYER_STACK), "base");
}

TEST(InputEngineLimits, TimeoutsBeyondAnyHoldNeverFire) {
    // 18446744073709551615 is the largest unsigned 64-bit value, so adding it to a later time
    // without a guard would wrap round to an early deadline.
    const auto keymap = make_keymap_text(R"({
        "key_sequence_timeout_ms": 18446744073709551615,
        "layers": [{"id": "base", "on_miss": "pass_to_os", "bindings": {
            "f": {"type": "tap_hold", "tap": "f", "hold": "ctrl-f",
                  "timeout_ms": 18446744073709551615},
            "g g": "x"}}]})",
                                         KeymapSource::model);
    ForegroundAppSlot foreground;
    InputEngine engine(keymap, foreground);
    // The LL suffix keeps the products in 64 bits: 60 days are 5,184,000,000 ms, more than 32 bits
    // can hold.
    const long long day = 24LL * 3600 * 1000;
    EXPECT_EQ(render(engine.key_down("f", at_ms(0))), "swallow");
    EXPECT_EQ(render(engine.poll_timeouts(at_ms(30 * day))), "nothing");
    // The hold deadline has not passed even after 30 days, so the release still counts as a tap.
    EXPECT_EQ(render(engine.key_up("f", at_ms(30 * day))), "run f");
    EXPECT_EQ(render(engine.key_down("g", at_ms(31 * day))), "swallow");
    EXPECT_EQ(render(engine.key_up("g", at_ms(31 * day))), "pass");
    // The second g comes 29 days after the first and still completes "g g".
    EXPECT_EQ(render(engine.key_down("g", at_ms(60 * day))), "run x");
}

TEST(InputEngineLimits, SequencesLongerThanTheCapacityAreLeftOut) {
    std::string keys = "a";
    // The text starts with one "a" and the loop adds MAX_SEQUENCE_STEPS more, which makes the
    // capacity plus one.
    for (std::size_t i = 1; i <= MAX_SEQUENCE_STEPS; ++i) keys += " a";  // one step too many
    const auto keymap =
        make_keymap(velto_lib::json::Json{{"layers",
                                           {{{"id", "base"},
                                             {"on_miss", "pass_to_os"},
                                             {"bindings", {{keys, "x"}, {"b b", "y"}}}}}}},
                    KeymapSource::loader);
    ForegroundAppSlot foreground;
    InputEngine engine(keymap, foreground);
    long long ms = 0;
    for (std::size_t i = 0; i < MAX_SEQUENCE_STEPS; ++i) {
        EXPECT_EQ(render(engine.key_down("a", at_ms(ms += 10))), "swallow") << "step " << i;
        EXPECT_EQ(render(engine.key_up("a", at_ms(ms += 10))), "pass");
    }
    // The last step continues nothing the tree holds: a mismatch, never past the record's room.
    EXPECT_EQ(render(engine.key_down("a", at_ms(ms += 10))), "swallow");
    const auto progress = engine.take_progress();
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->outcome, SequenceOutcome::Aborted);
    // The record holds the steps matched before the mismatch; the press that broke the sequence is
    // not among them.
    EXPECT_EQ(progress->matched.size(), MAX_SEQUENCE_STEPS);
    // The short sequence from the same keymap must still work, which shows that the long one was
    // dropped alone and that the abort left nothing pending.
    EXPECT_EQ(render(engine.key_down("b", at_ms(ms += 10))), "swallow");
    EXPECT_EQ(render(engine.key_up("b", at_ms(ms += 10))), "pass");
    EXPECT_EQ(render(engine.key_down("b", at_ms(ms += 10))), "run y");
}

TEST(InputEngineSlots, ANewerValueReplacesOneNotYetTaken) {
    // The keymap slots are reached through free functions, so a value left in them would outlive
    // this test. The takes below therefore also empty the slot.
    put_reloaded_keymap(make_keymap_text(R"({"layers": [{"id": "one", "on_miss": "continue",
                                         "bindings": {}}]})",
                                         KeymapSource::loader));
    put_reloaded_keymap(make_keymap_text(R"({"layers": [{"id": "two", "on_miss": "continue",
                                         "bindings": {}}]})",
                                         KeymapSource::loader));
    const auto taken = take_reloaded_keymap();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->layers.at(0).id, "two");
    EXPECT_FALSE(take_reloaded_keymap());
    // The initial keymap has a slot of its own, and putting a reloaded one does not fill it.
    EXPECT_FALSE(take_initial_keymap());

    ForegroundAppSlot foreground;
    foreground.put("a.exe");
    foreground.put("b.exe");
    EXPECT_EQ(foreground.take(), "b.exe");
    EXPECT_EQ(foreground.take(), std::nullopt);
}

}  // namespace
}  // namespace velto_engine::input_engine::testing
