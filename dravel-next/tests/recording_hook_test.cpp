// The keyboard path while the preferences page records key sets, on the simulated desktop.
#include <gtest/gtest.h>

#include "hook_sim_support.hpp"
#include "velto-engine/event_emitter/event_emitter.hpp"
#include "velto-engine/key_action/keyboard_handling_mode.hpp"

namespace dravel_next::testing {
namespace {

using velto_os::KeyStroke;

constexpr std::uint16_t LSHIFT = 160;

KeyStroke down(std::uint16_t vk) {
    return {vk, false};
}
KeyStroke up(std::uint16_t vk) {
    return {vk, true};
}

// The keymap binds only f5, so the keys typed here pass through unbound and the list of system
// strokes equals what was typed.
struct KeyboardHookRecording : ::testing::Test {
    HookSim sim;
    void SetUp() override {
        sim.load(R"({"version": "1.0", "layers": [{"id": "base", "on_miss": "pass_to_os",
                     "bindings": {"f5": "f6"}}]})");
    }
};

// While the preferences page records, every key and modifier change also becomes a recorded key
// set; the keys themselves are handled as ever.
TEST_F(KeyboardHookRecording, RecordingEmitsTheTypedKeySetsAndChangesNothingElse) {
    namespace ev = velto_engine::event_emitter;
    // The mode is process-wide and is not among the things HookSim resets, so the test has to set
    // it back itself.
    auto& mode = velto_engine::key_action::keyboard_event_handling_way();
    // The receiver is taken before any key is typed, so that events sent too early would be caught
    // as well.
    auto recorded = ev::take_receiver(ev::emitter_internal(), ev::EventKind::KeysetEvent);
    sim.desk.key_down('A');  // not recording yet
    sim.desk.key_up('A');
    sim.pump();
    mode.store(velto_engine::key_action::KeyboardHandlingMode::Recording);
    // Five strokes give four recorded sets: the second press of A repeats the same set and is not
    // recorded again, yet it still reaches the system.
    for (auto stroke : {down(LSHIFT), down('A'), down('A'), up('A'), up(LSHIFT)}) {
        if (stroke.key_up) {
            sim.desk.key_up(stroke.vk);
        } else {
            sim.desk.key_down(stroke.vk);
        }
    }
    sim.pump();
    mode.store(velto_engine::key_action::KeyboardHandlingMode::Normal);
    std::vector<std::string> seen;
    // Draining ends at the first empty receive; the inner check skips a result that carries no
    // event.
    while (auto got = recorded.try_recv())
        if (*got) seen.push_back(ev::describe(**got));
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "KeysetEvent(FlagsChanged, KeySet { key: None, modifiers: {Shift} })",
                        "KeysetEvent(KeyDown, KeySet { key: Some(ANSI_A), modifiers: {Shift} })",
                        "KeysetEvent(KeyUp, KeySet { key: Some(ANSI_A), modifiers: {Shift} })",
                        "KeysetEvent(FlagsChanged, KeySet { key: None, modifiers: {} })"}));
    // Seven strokes: the two typed before recording and the five during it, repeat included.
    EXPECT_EQ(sim.system_strokes(),
              (std::vector<KeyStroke>{down('A'), up('A'), down(LSHIFT), down('A'), down('A'),
                                      up('A'), up(LSHIFT)}));
}

}  // namespace
}  // namespace dravel_next::testing
