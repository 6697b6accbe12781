// Random streams of presses and releases, the way the hook delivers them (system modifiers as
// modifier changes, other keys as key texts with the modifiers held), over a keymap with custom
// modifiers, temporal bindings and sequences. Once every key is up and every deadline has
// passed, nothing may be left held or pending: a plain key then behaves as in a fresh engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "input_engine_support.hpp"

namespace velto_engine::input_engine::testing {
namespace {

// Runs 3000 seeded streams through a Host, which turns each press or release into the engine call
// for that kind of key. One keymap is shared, but each seed gets its own Host, and with it a new
// engine and transcript. The test loop keeps the list of keys that are down, releases what
// remains, and ticks once far in the future. It then asks the engine whether anything is held or
// pending and probes it with a key the keymap does not bind.
constexpr std::string_view KEYMAP = R"({
  "custom_modifiers": { "caps": { "alias": "dv", "tap": "esc" }, "enter": "ent" },
  "layers": [
    { "id": "base", "on_miss": "pass_to_os", "bindings": {
        "space": { "type": "tap_hold", "tap": "space",
                   "hold": { "action": "layer_toggle", "target": "nav" }, "timeout_ms": 200 },
        "l": { "type": "long_press", "short": "l", "long": "shift-l", "threshold_ms": 300 },
        "m": { "type": "mod_tap", "tap": "m", "timeout_ms": 200 },
        "dv-h": "left",
        "ent-s": "ctrl-s",
        "m-h": "home",
        "dv-t dv-t": "ctrl-home",
        "t t": "x" } },
    { "id": "nav", "activation": { "type": "manual" }, "on_miss": "continue",
      "bindings": { "h": "left", "dv-l": "end" } }
  ]
})";

struct Key {
    std::string_view name;
    VirtualKey code;
    bool system_modifier = false;
};

// The test identifies a key by its address in this array, so the entries must be referred to and
// not copied.
const Key KEYS[] = {
    {"caps", VirtualKey::CapsLock},
    {"enter", VirtualKey::Return},
    {"space", VirtualKey::Space},
    {"l", VirtualKey::ANSI_L},
    {"m", VirtualKey::ANSI_M},
    {"h", VirtualKey::ANSI_H},
    {"s", VirtualKey::ANSI_S},
    {"t", VirtualKey::ANSI_T},
    {"shift_left", VirtualKey::Shift, true},
};

// Drives the engine as the hook thread does, keeping a transcript for the failure message.
class Host {
  public:
    explicit Host(const velto_lib::layer_schema::Config& keymap) : engine_(keymap, foreground_) {}

    void press(const Key& key, long ms) { event(key, true, ms); }
    void release(const Key& key, long ms) { event(key, false, ms); }
    void tick(long ms) {
        log_ << ms << " tick -> " << render(engine_.poll_timeouts(at_ms(ms))) << "\n";
    }

    InputEngine& engine() { return engine_; }
    std::string transcript() const { return log_.str(); }

  private:
    // An ASSERT here leaves this method, not the test; the loop learns of it through HasFailure at
    // the end of the seed.
    void event(const Key& key, bool down, long ms) {
        // The set is changed before the engine is told, so the engine receives the modifiers as
        // they stand after the event.
        if (key.system_modifier) {
            if (down)
                held_.insert(key.code);
            else
                held_.erase(key.code);
            engine_.note_modifier_change(held_, at_ms(ms));
            log_ << ms << " mods " << (down ? "+" : "-") << key.name << "\n";
            return;
        }
        // The text is composed from the modifiers held now, so a release can differ from its
        // press: h pressed alone and released under shift goes down as "h" and comes up as
        // "shift_left-h". The engine has to match the two.
        const auto text = compose_key_text(key.code, held_);
        ASSERT_TRUE(text);
        if (down) {
            const DecisionList decisions = engine_.key_down(text->view(), at_ms(ms));
            // There must be a decision before own() is asked for one.
            ASSERT_GT(decisions.size(), 0u);
            // Nothing is an answer for the timer's poll; a key event has to be decided one way or
            // another, be it a pass or a swallow.
            EXPECT_NE(decisions.own().kind, OutputKind::Nothing);
            log_ << ms << " down " << text->view() << " -> " << render(decisions) << "\n";
        } else {
            const KeyOutput output = engine_.key_up(text->view(), at_ms(ms));
            EXPECT_NE(output.kind, OutputKind::Nothing);
            log_ << ms << " up " << text->view() << " -> " << render(output) << "\n";
        }
        (void)engine_.take_layer_notice();
        (void)engine_.take_progress();
    }

    // The slot is declared before the engine because members are built in this order and the
    // engine's constructor is given the slot.
    ForegroundAppSlot foreground_;
    InputEngine engine_;
    HeldModifiers held_;
    std::ostringstream log_;
};

TEST(InputEngineProperty, NothingStaysHeldOrPendingOnceEveryKeyIsUp) {
    const auto keymap = make_keymap_text(KEYMAP, KeymapSource::model);
    for (unsigned seed = 1; seed <= 3000; ++seed) {
        // The generator is seeded from the loop counter, so a failing stream can be repeated from
        // the seed in the message.
        std::mt19937 rng(seed);
        Host host(keymap);
        std::vector<const Key*> down;
        long ms = 0;
        const int events = std::uniform_int_distribution<int>(1, 30)(rng);
        for (int i = 0; i < events; ++i) {
            // Gaps of 0 to 260 ms fall on both sides of the 200 ms timeouts. The 300 ms long press
            // needs more than one gap.
            ms += std::uniform_int_distribution<long>(0, 260)(rng);
            // Ticking about one time in four lets some deadlines be found by the poll and others
            // by the next key event.
            if (rng() % 4 == 0) host.tick(ms);
            // With no key down the event must be a press, and with four down it must be a release;
            // in between the chance is even.
            const bool press = down.empty() || (down.size() < 4 && rng() % 2 == 0);
            if (press) {
                const Key& key = KEYS[rng() % std::size(KEYS)];
                // A chosen key that is already down is pressed again without a second entry, so it
                // is still released once.
                if (std::find(down.begin(), down.end(), &key) != down.end()) {
                    host.press(key, ms);  // auto-repeat
                    continue;
                }
                down.push_back(&key);
                host.press(key, ms);
            } else {
                // Keys come up in random order, so a modifier may be released before the key
                // pressed under it.
                const std::size_t i_up = rng() % down.size();
                host.release(*down[i_up], ms);
                down.erase(down.begin() + static_cast<long>(i_up));
            }
        }
        while (!down.empty()) {
            ms += std::uniform_int_distribution<long>(0, 260)(rng);
            host.release(*down.back(), ms);
            down.pop_back();
        }
        // Five seconds are well past the 200 and 300 ms timeouts in the keymap.
        ms += 5000;
        host.tick(ms);

        // The message is built at this point, so the transcript already includes the final tick.
        SCOPED_TRACE(::testing::Message() << "seed " << seed << "\n" << host.transcript());
        EXPECT_FALSE(host.engine().holds_key_state());
        EXPECT_FALSE(host.engine().pending());  // the last tick ended every deadline
        EXPECT_EQ(render(host.engine().poll_timeouts(at_ms(ms))), "nothing");
        // The base layer passes unbound keys on, so any other answer to "a" means that earlier
        // state still affects the engine.
        EXPECT_EQ(render(host.engine().key_down("a", at_ms(ms + 10))), "pass");
        EXPECT_EQ(render(host.engine().key_up("a", at_ms(ms + 20))), "pass");
        // Stopping at the first failing seed keeps the output to one transcript.
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace
}  // namespace velto_engine::input_engine::testing
