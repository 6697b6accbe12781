// The hook procedure on the simulated desktop: what the user types, what reaches the system.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <random>

#include "dravel-next/keyboard/keyboard_events_handler.hpp"
#include "dravel-next/keyboard/modifier_masks.hpp"
#include "hook_sim_support.hpp"
#include "velto-lib/key/oem_key_map.hpp"
#include "velto-platform/os/windows_virtual_keys.hpp"

namespace dravel_next::testing {
namespace {

namespace win_vk = velto_os::win_vk;

using namespace services;
using velto_lib::key::VirtualKey;
using velto_os::KeyStroke;
using namespace std::chrono_literals;

// Caps is the layer key "dv" and gives esc when tapped alone. Space is undecided at its press:
// released early it types space, held past 200 ms it sends f1. Keys without a binding pass to the
// system.
constexpr std::string_view KEYMAP = R"({
  "version": "1.0",
  "custom_modifiers": { "caps": { "alias": "dv", "tap": "esc" } },
  "layers": [
    { "id": "base", "on_miss": "pass_to_os", "bindings": {
        "dv-h": "left",
        "alt_right-k": "ctrl-c",
        "space": { "type": "tap_hold", "tap": "space", "hold": "f1", "timeout_ms": 200 } } }
  ]
})";

KeyStroke down(std::uint16_t vk) {
    return {vk, false};
}
KeyStroke up(std::uint16_t vk) {
    return {vk, true};
}

// The hook is already installed when SetUp puts the keymap in place. That order works because the
// engine is built at the next key event, so nothing may be typed before load.
struct KeyboardHookTest : ::testing::Test {
    HookSim sim;
    void SetUp() override { sim.load(KEYMAP); }
};

// Everything of a key bound under the caps layer stays with us, its key-up included, whatever
// order the two keys are released in; caps alone gives its tap action.
TEST(KeyboardHookCaps, OnlyTheBoundKeysReachTheSystem) {
    struct Case {
        const char* what;
        std::vector<KeyStroke> typed;
        std::vector<KeyStroke> system;
        // The default keeps the tap cases well inside 200 ms: three caps presses and a release
        // span only 60 ms. The case with 250 ms puts the release of caps past the limit, so no esc
        // is sent.
        std::chrono::milliseconds gap = 20ms;  // between two typed keys
    };
    // Each press of H under caps sends a whole Left press and release at once, and the release of
    // H sends nothing. That is why two presses with a single release, as in auto-repeat, still
    // give two complete pairs. In the last case H went down before caps, so its release belongs to
    // the system and does not count as a use of the layer.
    const Case cases[] = {
        {"caps+h",
         {down(win_vk::capital), down('H'), up('H'), up(win_vk::capital)},
         {down(win_vk::left), up(win_vk::left)}},
        {"caps released before h",
         {down(win_vk::capital), down('H'), up(win_vk::capital), up('H')},
         {down(win_vk::left), up(win_vk::left)}},
        {"h twice under one caps",
         {down(win_vk::capital), down('H'), up('H'), down('H'), up('H'), up(win_vk::capital)},
         {down(win_vk::left), up(win_vk::left), down(win_vk::left), up(win_vk::left)}},
        {"h auto-repeating under caps",
         {down(win_vk::capital), down('H'), down('H'), up('H'), up(win_vk::capital)},
         {down(win_vk::left), up(win_vk::left), down(win_vk::left), up(win_vk::left)}},
        {"caps tapped alone",
         {down(win_vk::capital), up(win_vk::capital)},
         {down(win_vk::escape), up(win_vk::escape)}},
        {"caps held alone past its 200 ms gives nothing",
         {down(win_vk::capital), up(win_vk::capital)},
         {},
         250ms},
        {"caps auto-repeating, then released",
         {down(win_vk::capital), down(win_vk::capital), down(win_vk::capital), up(win_vk::capital)},
         {down(win_vk::escape), up(win_vk::escape)}},
        {"h without caps", {down('H'), up('H')}, {down('H'), up('H')}},
        {"h pressed before caps keeps its release, caps alone still taps",
         {down('H'), down(win_vk::capital), up('H'), up(win_vk::capital)},
         {down('H'), up('H'), down(win_vk::escape), up(win_vk::escape)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The simulation is new for each case, because held keys and a built engine would
        // otherwise carry over into the next one.
        HookSim sim;
        sim.load(KEYMAP);
        for (const auto& k : c.typed) {
            k.key_up ? sim.desk.key_up(k.vk) : sim.desk.key_down(k.vk);
            // The clock moves after the stroke and before the pump, so timer ticks that fall due
            // within the gap are delivered before the next key is typed.
            sim.desk.advance(c.gap);
            sim.pump();
        }
        EXPECT_EQ(sim.system_strokes(), c.system);
        // Checks the desktop's own key state as well as the list of strokes: a swallowed press
        // must not leave H down there.
        EXPECT_FALSE(sim.desk.is_key_down('H'));
        EXPECT_FALSE(sim.desk.caps_lock_on()) << "caps is a layer key, never the lock";
    }
}

// A key already down when the hook comes (start-up, a reinstall after the system dropped the
// hook) belongs to the system: its release must reach it, or the key stays stuck down there.
TEST_F(KeyboardHookTest, KeyHeldBeforeTheHookIsReleasedToTheSystem) {
    // The fixture has already installed the hook, so it is taken away first; A then goes down
    // without the host seeing it.
    sim.host.uninstall();
    sim.desk.key_down('A');
    sim.pump();
    ASSERT_TRUE(sim.host.install());
    // The new hook has no record of a press of A. It has to let this release through rather than
    // swallow it as unknown.
    sim.desk.key_up('A');
    sim.pump();
    EXPECT_EQ(sim.system_strokes(), (std::vector<KeyStroke>{down('A'), up('A')}));
    EXPECT_FALSE(sim.desk.is_key_down('A'));
}

// Alt alone opens the menu bar: the masking key comes before our Alt release and after our Alt
// press, so the system never sees an Alt without a key between its press and release.
TEST_F(KeyboardHookTest, CtrlCUnderRightAltIsOneBatchWithTheMaskingKey) {
    sim.desk.key_down(win_vk::rmenu);
    sim.desk.key_down('K');
    sim.pump();
    // Lifting Right Alt, sending the chord and pressing Right Alt again must travel in a single
    // send_keys call. Split sends would show up here as further batches.
    ASSERT_EQ(sim.injector.batches.size(), 1u);
    // The batch has three parts: a masking tap and the release of Right Alt, then the chord for
    // ctrl-c without Alt, then Right Alt pressed again with a second masking tap.
    const std::vector<KeyStroke> batch{down(MASKING_KEY),
                                       up(MASKING_KEY),
                                       up(win_vk::rmenu),
                                       down(17),
                                       down('C'),
                                       up('C'),
                                       up(17),
                                       down(win_vk::rmenu),
                                       down(MASKING_KEY),
                                       up(MASKING_KEY)};
    EXPECT_EQ(sim.injector.batches[0], batch);
    // Right Alt reached the system, went up and down around the chord, and is down again.
    std::vector<KeyStroke> system{down(win_vk::rmenu)};
    // The system list is the user's own Right Alt press followed by the ten injected strokes. The
    // press of K is missing from it because the binding consumed it.
    system.insert(system.end(), batch.begin(), batch.end());
    EXPECT_EQ(sim.system_strokes(), system);
    // The batch contains both a release and a press of Right Alt. If those were counted as typed
    // keys, the mask could drift from what the user's fingers hold.
    EXPECT_EQ(passed_modifiers.load(), MASK_RALT) << "our own events leave the masks alone";
}

// What an interrupted or timed-out key sends reaches the system before the key that interrupted
// it, and sees the modifiers held when it was pressed, not those pressed since.
TEST(KeyboardHookOrder, PendingKeysComeOutInTypedOrder) {
    // F cannot be decided at its press, since it may become a short or a long press, and the same
    // goes for space. J and K have no binding, so they show how ordinary keys queue up behind an
    // undecided one.
    constexpr std::string_view ORDER_KEYMAP = R"({
      "version": "1.0",
      "custom_modifiers": { "caps": { "alias": "dv", "tap": "esc" } },
      "layers": [
        { "id": "base", "on_miss": "pass_to_os", "bindings": {
            "dv-alt-s": "left*5",
            "f": { "type": "long_press", "short": "f", "long": "shift-f", "threshold_ms": 300 },
            "space": { "type": "tap_hold", "tap": "space", "hold": "f1", "timeout_ms": 200 } } }
      ]
    })";
    const std::uint16_t lshift = win_vk::lshift;
    const KeyStroke mask_down = down(MASKING_KEY);
    const KeyStroke mask_up = up(MASKING_KEY);
    struct Case {
        const char* what;
        std::vector<KeyStroke> typed;  // 20 ms apart
        std::vector<KeyStroke> system;
        std::chrono::milliseconds wait_after = 0ms;
    };
    // In the second case Shift passes to the system at its own press, while F is still undecided.
    // When J interrupts F, Shift is lifted with a masking tap, F is sent bare, Shift is pressed
    // again with another masking tap, and only then does J pass. If Shift was down before F, as in
    // the fourth case, nothing is lifted and F goes out shifted.
    const Case cases[] = {
        {"rolled f j: f, then j",
         {down('F'), down('J'), up('F'), up('J')},
         {down('F'), up('F'), down('J'), up('J')}},
        {"shift pressed between: f stays lower-case, j gets shift",
         {down('F'), down(lshift), down('J'), up('F'), up('J'), up(lshift)},
         {down(lshift), mask_down, mask_up, up(lshift), down('F'), up('F'), down(lshift), mask_down,
          mask_up, down('J'), up('J'), up(lshift)}},
        {"shift pressed before f's release: its short press is still lower-case",
         {down('F'), down(lshift), up('F'), up(lshift)},
         {down(lshift), mask_down, mask_up, up(lshift), down('F'), up('F'), down(lshift), mask_down,
          mask_up, up(lshift)}},
        {"shift held from before f applies to it",
         {down(lshift), down('F'), up('F'), up(lshift)},
         {down(lshift), down('F'), up('F'), up(lshift)}},
        {"a hold fired by the deadline sees the keys held at its press",
         {down(win_vk::space), down(lshift)},
         {down(lshift), mask_down, mask_up, up(lshift), down(win_vk::f1), up(win_vk::f1),
          down(lshift), mask_down, mask_up},
         250ms},
        {"a key that sends nothing earlier passes as it is",
         {down('J'), down('K'), up('J'), up('K')},
         {down('J'), down('K'), up('J'), up('K')}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HookSim sim;
        sim.load(ORDER_KEYMAP);
        for (const auto& k : c.typed) {
            k.key_up ? sim.desk.key_up(k.vk) : sim.desk.key_down(k.vk);
            sim.desk.advance(20ms);
            sim.pump();
        }
        // Waiting in 10 ms steps matches the period of the timer that ticks the host. For the
        // space case the two strokes use 40 ms and the 25 steps another 250 ms, so the clock ends
        // 290 ms after the press, past the 200 ms deadline. Cases with no wait skip the loop.
        for (auto waited = 0ms; waited < c.wait_after; waited += 10ms) {
            sim.desk.advance(10ms);
            sim.pump();
        }
        EXPECT_EQ(sim.system_strokes(), c.system);
        EXPECT_FALSE(sim.desk.is_key_down('J'));
        EXPECT_FALSE(sim.desk.is_key_down('F'));
    }
}

// caps+alt+s sends Left five times: the user's Alt is lifted and pressed again around them with
// the masking key, so a program with a menu bar gets the keys and opens no menu.
TEST(KeyboardHookOrder, HeldAltIsNeverAloneAroundSentKeys) {
    HookSim sim;
    sim.load(R"({
      "version": "1.0",
      "custom_modifiers": { "caps": { "alias": "dv", "tap": "esc" } },
      "layers": [ { "id": "base", "on_miss": "pass_to_os", "bindings": {
          "dv-alt-s": "left*5" } } ]
    })");
    const std::uint16_t lmenu = win_vk::lmenu, left = win_vk::left;
    // The cast gives the braced list a single element type; a plain char beside the 16-bit codes
    // would stop the loop from compiling.
    for (const std::uint16_t k : {win_vk::capital, lmenu, std::uint16_t{'S'}}) {
        sim.desk.key_down(k);
        sim.pump();
    }
    // S is released while Alt and caps are still down, so the keys are sent under a complete
    // chord. The release of caps gives no esc, because caps was used with another key.
    for (const std::uint16_t k : {std::uint16_t{'S'}, lmenu, win_vk::capital}) {
        sim.desk.key_up(k);
        sim.pump();
    }
    // The first stroke is the user's own Alt press. The masking tap and the Alt release after it
    // are injected when S is pressed.
    std::vector<KeyStroke> expected{down(lmenu), down(MASKING_KEY), up(MASKING_KEY), up(lmenu)};
    // Left*5 becomes five separate press and release pairs, with Alt up throughout.
    for (int i = 0; i < 5; ++i) {
        expected.push_back(down(left));
        expected.push_back(up(left));
    }
    // Alt is pressed again and masked by injection; the last stroke is the user's real release. S
    // and caps appear nowhere in the list.
    for (const KeyStroke k : {down(lmenu), down(MASKING_KEY), up(MASKING_KEY), up(lmenu)})
        expected.push_back(k);
    EXPECT_EQ(sim.system_strokes(), expected);
}

// The punctuation keys' map is built when the hook is installed: the layout queries take longer
// than a hook procedure may run, so the hook itself never asks the layout anything.
TEST_F(KeyboardHookTest, PunctuationMapIsBuiltBeforeTheHookRuns) {
    // The map is built by install, so the hook has to come off before the layout changes and go on
    // again afterwards.
    sim.host.uninstall();
    velto_os::sim::SimLayout quote = velto_os::sim::SimLayout::us();
    quote.handle = 0x08090809;  // VK_OEM_3 types the apostrophe
    quote.keys[win_vk::oem_3] = {velto_os::sim::SimKey::Kind::character, U'\''};
    sim.layout.set_layout(quote);
    // The fixture's own install may already have queried this layout, so only the difference from
    // here on is checked.
    const std::size_t before = sim.layout.char_queries();
    ASSERT_TRUE(sim.host.install());
    EXPECT_EQ(sim.layout.char_queries() - before, 7u) << "the seven OEM keys, once each";
    // Shows that the map follows the new layout and not the key's US position: oem_3 now types an
    // apostrophe and therefore counts as the quote key.
    EXPECT_EQ(velto_lib::key::oem_key_map().key_of(win_vk::oem_3), VirtualKey::ANSI_Quote);

    // From this point the count must stand still, however many punctuation keys are typed.
    const std::size_t installed = sim.layout.char_queries();
    for (const std::uint16_t vk : {win_vk::oem_2, win_vk::oem_3, win_vk::oem_1, win_vk::oem_7}) {
        sim.desk.key_down(vk);
        sim.desk.key_up(vk);
    }
    sim.pump();
    EXPECT_EQ(sim.layout.char_queries(), installed);
    // Four unbound keys, each pressed and released, give eight strokes, so the hook did handle
    // them while asking the layout nothing.
    EXPECT_EQ(sim.system_strokes().size(), 8u);
    (void)velto_lib::key::refresh_oem_key_map(velto_os::keyboard_layout(),
                                              velto_os::keyboard_layout().current_layout());
}

TEST_F(KeyboardHookTest, TapHoldFiredByTimerTicks) {
    sim.desk.key_down(win_vk::space);
    sim.pump();
    // The press is held back: until release or deadline it is open whether space or f1 will be
    // sent, and a stroke that has gone out cannot be recalled.
    EXPECT_TRUE(sim.system_strokes().empty());
    for (int i = 0; i < 15; ++i) {
        sim.desk.advance(10ms);
        sim.pump();
    }
    EXPECT_TRUE(sim.system_strokes().empty()) << "150 ms is before the deadline";
    // Seven more steps bring the clock to 220 ms, just past the 200 ms deadline. No key is typed
    // in between, so the timer tick alone must fire the hold.
    for (int i = 0; i < 7; ++i) {
        sim.desk.advance(10ms);
        sim.pump();
    }
    const std::vector<KeyStroke> hold{down(win_vk::f1), up(win_vk::f1)};
    // The whole f1 press and release goes out at the deadline, although space is still physically
    // down.
    EXPECT_EQ(sim.system_strokes(), hold);
    sim.desk.key_up(win_vk::space);
    sim.pump();
    EXPECT_EQ(sim.system_strokes(), hold) << "the release of a held key sends nothing";
}

TEST_F(KeyboardHookTest, TapHoldReleasedEarlyTaps) {
    sim.desk.key_down(win_vk::space);
    sim.desk.advance(50ms);
    sim.pump();
    // At 50 ms the deadline has not passed, so this release settles the key as a tap and sends
    // both the press and the release of space.
    sim.desk.key_up(win_vk::space);
    sim.pump();
    const std::vector<KeyStroke> tap{down(win_vk::space), up(win_vk::space)};
    EXPECT_EQ(sim.system_strokes(), tap);
}

TEST_F(KeyboardHookTest, MarkedEventsPassUntouched) {
    // With caps down, a typed H would become Left. The test needs that state to show that the
    // marker goes before the binding.
    sim.desk.key_down(win_vk::capital);
    velto_os::KeyEvent marked{velto_os::KeyMessage::key_down, 'H', 0, 0, 0, OWN_INPUT_MARKER};
    // The event goes in through type because it has to carry the marker in its extra information,
    // as injected input does. Without that check, injected strokes would be run through the keymap
    // again.
    sim.desk.type(marked);
    sim.pump();
    const std::vector<KeyStroke> expected{down('H')};
    EXPECT_EQ(sim.system_strokes(), expected);
}

TEST_F(KeyboardHookTest, ScanCode554SwallowedOnlyWhileLocked) {
    // Three presses of J follow: a typed one under the lock, a marked one under the lock, and a
    // typed one after it. Only the first is swallowed, which leaves two in the list.
    keyboard_lock.acquire();
    sim.desk.key_down('J', LOCKED_SCAN_CODE);
    velto_os::KeyEvent marked{
        velto_os::KeyMessage::key_down, 'J', LOCKED_SCAN_CODE, 0, 0, OWN_INPUT_MARKER};
    sim.desk.type(marked);
    // The lock is dropped before the pump. The first J must still be missing, so the decision has
    // to be made when the key is typed and not when the queue is served.
    keyboard_lock.release();
    sim.desk.key_down('J', LOCKED_SCAN_CODE);
    sim.pump();
    const std::vector<KeyStroke> expected{down('J'), down('J')};
    EXPECT_EQ(sim.system_strokes(), expected);
}

TEST_F(KeyboardHookTest, SessionResetClearsHeldKeysOnceAndKeepsTheNextModifier) {
    sim.desk.key_down(win_vk::lcontrol);
    sim.desk.key_down(win_vk::capital);
    sim.pump();
    velto_lib::log::CaptureLogs logs;
    // The flag only asks for a reset; the clearing is done in the hook path at the next key event,
    // before that event is counted.
    session_reset_requested.store(true);
    // The first event after the reset is a modifier: it must count as held.
    sim.desk.key_down(win_vk::lshift);
    sim.pump();
    // Control went down before the reset and was never released, yet it is gone from the set.
    // Shift alone remains, because it was added after the clearing.
    EXPECT_EQ(sim.host.held(), (velto_engine::input_engine::HeldModifiers{VirtualKey::Shift}));
    sim.desk.key_down('H');
    sim.pump();
    // Two key events follow the request, Shift and H. A single log line shows that the first of
    // them used up the flag.
    EXPECT_EQ(count_lines(logs, "session reset: cleared hook-thread runtime state"), 1);
    // Caps was forgotten by the reset, so h is no longer dv-h.
    const auto keys = sim.system_strokes();
    // Only the last stroke is compared, since the modifiers typed earlier also reached the system.
    EXPECT_EQ(keys.back(), down('H'));
}

TEST_F(KeyboardHookTest, HeldSetFollowsEachSide) {
    struct Case {
        const char* what;
        std::vector<KeyStroke> typed;
        velto_engine::input_engine::HeldModifiers held;
    };
    // The plain names stand for the left-hand keys, and the right-hand ones have names of their
    // own. Releasing one side must therefore leave the other in the set: left and right Shift
    // down, then left up, leaves RightShift.
    const Case cases[] = {
        {"both shifts, left released",
         {down(win_vk::lshift), down(win_vk::rshift), up(win_vk::lshift)},
         {VirtualKey::RightShift}},
        {"both shifts, both released",
         {down(win_vk::lshift), down(win_vk::rshift), up(win_vk::lshift), up(win_vk::rshift)},
         {}},
        {"both ctrls, right released",
         {down(win_vk::lcontrol), down(win_vk::rcontrol), up(win_vk::rcontrol)},
         {VirtualKey::Control}},
        {"alt after ctrl",
         {down(win_vk::lcontrol), down(win_vk::lmenu)},
         {VirtualKey::Control, VirtualKey::Option}},
        {"both wins",
         {down(win_vk::lwin), down(win_vk::rwin)},
         {VirtualKey::Command, VirtualKey::RightCommand}},
    };
    for (const auto& c : cases) {
        // This constructor clears the globals and so also drops the keymap that SetUp left in the
        // slot. The held set is followed all the same, with no keymap loaded.
        HookSim fresh;
        for (const auto& k : c.typed)
            k.key_up ? fresh.desk.key_up(k.vk) : fresh.desk.key_down(k.vk);
        fresh.pump();
        EXPECT_EQ(fresh.host.held(), c.held) << c.what;
    }
}

TEST_F(KeyboardHookTest, RandomStreamLeavesNoKeyStuckAndNoStrayRelease) {
    const std::uint16_t mods[] = {win_vk::lshift,   win_vk::rshift, win_vk::lcontrol,
                                  win_vk::rcontrol, win_vk::lmenu,  win_vk::rmenu,
                                  win_vk::lwin,     win_vk::rwin};
    const std::uint16_t keys[] = {'H', 'K', 'A', win_vk::capital, win_vk::space};
    // The fixed seed makes each run type the same sequence, so a failing round can be repeated.
    std::mt19937 rng(20261216);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::uint16_t> down_now;
        for (int step = 0; step < 60; ++step) {
            // With something held, about half of the steps release a random key; otherwise a new
            // one goes down. Releases thus come in a different order from the presses, which is
            // where stuck keys would arise.
            const bool release = !down_now.empty() && rng() % 2 == 0;
            if (release) {
                const std::size_t i = rng() % down_now.size();
                sim.desk.key_up(down_now[i]);
                down_now.erase(down_now.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                const bool is_mod = rng() % 2 == 0;
                const std::uint16_t vk =
                    is_mod ? mods[rng() % std::size(mods)] : keys[rng() % std::size(keys)];
                // A key already down is not pressed again, so the stream has no auto-repeat. The
                // step ends here without moving the clock.
                if (std::find(down_now.begin(), down_now.end(), vk) != down_now.end()) continue;
                sim.desk.key_down(vk);
                down_now.push_back(vk);
            }
            // Gaps run from 0 to 119 ms, so space is sometimes released before its 200 ms deadline
            // and sometimes held across several steps until it fires.
            sim.desk.advance(std::chrono::milliseconds(rng() % 120));
            sim.pump();
        }
        for (std::uint16_t vk : down_now) sim.desk.key_up(vk);
        // Waiting 300 ms goes past the 200 ms deadline, so nothing can still be pending when the
        // state is checked.
        sim.desk.advance(300ms);
        sim.pump();
        // The held set and both masks are separate records of the same fingers; with all keys up,
        // each must be back at nothing.
        EXPECT_TRUE(sim.host.held().empty()) << "round " << round;
        EXPECT_EQ(ModifierState.load(), 0) << "round " << round;
        EXPECT_EQ(passed_modifiers.load(), 0) << "round " << round;
        for (std::uint16_t vk : mods) EXPECT_FALSE(sim.desk.is_key_down(vk)) << vk;
        for (std::uint16_t vk : keys) EXPECT_FALSE(sim.desk.is_key_down(vk)) << vk;
    }
    // The system never sees a release of a key it does not hold.
    std::array<bool, 256> held_by_system{};
    // Replays the strokes of all twenty rounds in order, since the list is not emptied between
    // rounds. The table follows each key as the system would see it, so a release is valid only
    // after a press that was not yet released.
    for (const KeyStroke& k : sim.system_strokes()) {
        if (k.key_up) {
            EXPECT_TRUE(held_by_system[k.vk]) << "stray key-up of " << k.vk;
        }
        held_by_system[k.vk] = !k.key_up;
    }
}

TEST_F(KeyboardHookTest, ReinstallOnRequestAndRetryAfterFailure) {
    const auto first = keyboard_hook_handle.load();
    // The countdown delays the reinstall by ticks of the host. With 2, the ticks at i = 0 and i =
    // 1 keep the old handle, and the one at i = 2 replaces it.
    hook_reinstall_countdown.store(2);
    hook_reinstall_requested.store(true);
    velto_lib::log::CaptureLogs logs;
    for (int i = 0; i < 3; ++i) {
        sim.desk.advance(10ms);
        sim.pump();
        EXPECT_EQ(keyboard_hook_handle.load() == first, i < 2) << "tick " << i;
    }
    EXPECT_FALSE(hook_reinstall_requested.load());
    // The old hook must be gone once the new one is in; with two installed, a key would pass
    // through the procedure twice.
    EXPECT_EQ(sim.desk.hook_count(), 1u);
    // A changed handle alone does not prove that the hook works. Caps with H giving Left shows
    // that the new one receives keys and still applies the keymap.
    sim.desk.key_down(win_vk::capital);
    sim.desk.key_down('H');
    sim.pump();
    const std::vector<KeyStroke> expected{down(win_vk::left), up(win_vk::left)};
    EXPECT_EQ(sim.system_strokes(), expected);
}

TEST_F(KeyboardHookTest, RemoveKeyboardHookLetsEverythingPass) {
    // The first call returns the handle it removed, the second 0 because none is left.
    EXPECT_NE(remove_keyboard_hook(), 0u);
    EXPECT_EQ(remove_keyboard_hook(), 0u);
    // Caps would be swallowed as a layer key if the hook were still in place; here its press
    // arrives unchanged.
    sim.desk.key_down(win_vk::capital);
    sim.pump();
    const std::vector<KeyStroke> expected{down(win_vk::capital)};
    EXPECT_EQ(sim.system_strokes(), expected);
}

}  // namespace
}  // namespace dravel_next::testing
