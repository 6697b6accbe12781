// The timer's tick ends a deadline with no further key: a tap_hold key's hold fires, a key
// sequence expires, at the first tick at or past its time, whichever event started the deadline.
// Each case starts one deadline in a fresh engine and then only ticks.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "input_engine_support.hpp"

namespace velto_engine::input_engine::testing {
namespace {

constexpr std::string_view KEYMAP = R"({
  "custom_modifiers": { "caps": { "alias": "dv", "tap": "esc" } },
  "key_sequence_timeout_ms": 1000,
  "layers": [
    { "id": "base", "on_miss": "pass_to_os", "bindings": {
        "f": { "type": "tap_hold", "tap": "f", "hold": "ctrl-f", "timeout_ms": 200 },
        "dv-t dv-t": "ctrl-end",
        "g g": "b" } }
  ]
})";

enum class Op : std::uint8_t { down, up, shift_down, shift_up };

struct Event {
    Op op;
    std::string_view key;  // the key text, for down and up
    long ms;
};

struct TickCase {
    std::string_view name;
    std::vector<Event> events;
    long due_ms;              // a tick 1 ms before it ends nothing; a tick at it ends the deadline
    std::string_view at_due;  // that tick's decision, and the progress it leaves
};

void PrintTo(const TickCase& c, std::ostream* os) {
    *os << c.name;
}

const TickCase CASES[] = {
    {"tap_hold_key_held", {{Op::down, "f", 0}}, 200, "run ctrl-f"},
    {"tap_hold_key_repeating", {{Op::down, "f", 0}, {Op::down, "f", 150}}, 200, "run ctrl-f"},
    {"tap_hold_key_pressed_again_after_its_hold",
     {{Op::down, "f", 0}, {Op::up, "f", 250}, {Op::down, "f", 300}},
     500,
     "run ctrl-f"},
    {"tap_hold_key_pressed_as_its_key_expires_a_sequence",
     {{Op::down, "g", 0}, {Op::up, "g", 10}, {Op::down, "f", 2000}},
     2200,
     "run ctrl-f"},
    {"sequence_started_by_a_key",
     {{Op::down, "g", 0}, {Op::up, "g", 10}},
     1000,
     "nothing | progress [g] {} Aborted(Expired)"},
    {"sequence_started_by_the_key_that_interrupts_a_tap_hold_key",
     {{Op::down, "f", 0}, {Op::down, "g", 50}},
     1050,
     "nothing | progress [g] {} Aborted(Expired)"},
    {"sequence_re_armed_by_releasing_the_custom_modifier",
     {{Op::down, "caps", 0}, {Op::down, "t", 10}, {Op::up, "t", 20}, {Op::up, "caps", 30}},
     1030,
     "nothing | progress [dv-t] {} Aborted(Expired)"},
    // no deadline until the last modifier is up
    {"sequence_re_armed_by_releasing_the_system_modifiers",
     {{Op::down, "caps", 0},
      {Op::down, "t", 10},
      {Op::up, "t", 20},
      {Op::shift_down, "", 25},
      {Op::up, "shift_left-caps", 30},
      {Op::shift_up, "", 500}},
     1500,
     "nothing | progress [dv-t] {} Aborted(Expired)"},
};

// The tick's decision and the progress it leaves, as in `TickCase::at_due`.
std::string tick(InputEngine& engine, long ms) {
    std::string out = render(engine.poll_timeouts(at_ms(ms)));
    if (const auto progress = engine.take_progress()) out += " | progress " + render(*progress);
    return out;
}

class DeadlineAtTick : public ::testing::TestWithParam<TickCase> {};

TEST_P(DeadlineAtTick, EndsAtTheFirstTickAtItsTimeWithNoFurtherKey) {
    const TickCase& c = GetParam();
    const auto keymap = make_keymap_text(KEYMAP, KeymapSource::model);
    ForegroundAppSlot foreground;
    InputEngine engine(keymap, foreground);
    for (const Event& e : c.events) {
        switch (e.op) {
            case Op::down:
                (void)engine.key_down(e.key, at_ms(e.ms));
                break;
            case Op::up:
                (void)engine.key_up(e.key, at_ms(e.ms));
                break;
            case Op::shift_down:
                engine.note_modifier_change(HeldModifiers{VirtualKey::Shift}, at_ms(e.ms));
                break;
            case Op::shift_up:
                engine.note_modifier_change(HeldModifiers{}, at_ms(e.ms));
                break;
        }
        (void)engine.take_layer_notice();
        (void)engine.take_progress();
    }
    ASSERT_TRUE(engine.pending()) << "no deadline runs after the events";

    EXPECT_EQ(tick(engine, c.due_ms - 1), "nothing");
    EXPECT_TRUE(engine.pending()) << "ended before its time";
    EXPECT_EQ(tick(engine, c.due_ms), c.at_due);
    EXPECT_FALSE(engine.pending()) << "still pending after the tick at its time";
    EXPECT_EQ(tick(engine, c.due_ms + 10), "nothing");
}

INSTANTIATE_TEST_SUITE_P(InputEngine, DeadlineAtTick, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velto_engine::input_engine::testing
