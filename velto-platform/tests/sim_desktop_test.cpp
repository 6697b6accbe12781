/*
 * Plays the user and the system on a simulated desktop and checks what comes out at the key hooks,
 * the system and the observer. A typed or injected key passes through the installed hooks, newest
 * first, and reaches the system when no hook swallows it. A hook on the typing thread is called at
 * once, while a hook on another thread gets its keys through that thread's message loop. Timers
 * follow a manual clock, so a tick needs the clock to be advanced and then a pump or a running
 * loop to deliver it.
 */
#include "velto-platform/os/sim/sim_desktop.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "velto-platform/os/windows_virtual_keys.hpp"

namespace {

using namespace std::chrono_literals;
using velto_os::HookVerdict;
using velto_os::KeyEvent;
using velto_os::KeyMessage;
using velto_os::KeyStroke;
using velto_os::sim::SimDesktop;

namespace win_vk = velto_os::win_vk;
// Travels as the extra info of an injected batch, so a test can recognise its own strokes when
// they come back through the hook.
constexpr std::uintptr_t MARKER = 0x44524156;

// Records what it sees; swallows the keys it is told to, and may inject from inside the hook.
class RecordingHandler : public velto_os::KeyEventHandler {
  public:
    // Holds swallowed keys too, since an event is stored before the verdict is worked out.
    std::vector<KeyEvent> seen;
    std::vector<std::uint32_t> swallow;
    // Runs inside the hook call, after the event is stored and before the verdict; an empty
    // function is skipped.
    std::function<void(const KeyEvent&)> also;

    HookVerdict on_key_event(const KeyEvent& event) noexcept override {
        seen.push_back(event);
        if (also) also(event);
        // The comparison is by key code alone, so both the press and the release of a listed key
        // are swallowed.
        for (std::uint32_t vk : swallow)
            if (vk == event.vk) return HookVerdict::swallow;
        return HookVerdict::pass;
    }
};

// Keeps the order and drops the direction, so one tap of A shows up as {'A', 'A'}.
std::vector<std::uint32_t> vks(const std::vector<KeyEvent>& events) {
    std::vector<std::uint32_t> out;
    for (const KeyEvent& e : events) out.push_back(e.vk);
    return out;
}

TEST(SimDesktopKeys, TypedKeysReachTheHookAndOnlyPassedOnesTheSystem) {
    SimDesktop desktop;
    RecordingHandler hook;
    hook.swallow = {'B'};
    ASSERT_TRUE(desktop.keyboard_hook().install(hook).has_value());

    desktop.tap('A');
    desktop.tap('B');

    // Two taps make four events; B is among them because being seen and being passed on are
    // separate things.
    ASSERT_EQ(hook.seen.size(), 4u);
    EXPECT_EQ(hook.seen[0].message, KeyMessage::key_down);
    EXPECT_EQ(hook.seen[1].message, KeyMessage::key_up);
    EXPECT_FALSE(hook.seen[0].injected());
    EXPECT_EQ(vks(desktop.system_keys()), (std::vector<std::uint32_t>{'A', 'A'}));
    // The release of A was passed on as well, so the system's key state is back to up.
    EXPECT_FALSE(desktop.is_key_down('A'));
}

TEST(SimDesktopKeys, InjectedBatchComesBackMarkedThroughTheHookAndReachesTheSystem) {
    SimDesktop desktop;
    RecordingHandler hook;
    ASSERT_TRUE(desktop.keyboard_hook().install(hook).has_value());

    const KeyStroke batch[] = {
        {win_vk::lcontrol, false}, {'C', false}, {'C', true}, {win_vk::lcontrol, true}};
    // The result counts the strokes taken, here the whole batch of four.
    EXPECT_EQ(desktop.input_injector().send_keys(batch, MARKER), 4u);

    ASSERT_EQ(hook.seen.size(), 4u);
    for (const KeyEvent& e : hook.seen) {
        EXPECT_TRUE(e.injected());
        EXPECT_EQ(e.extra_info, MARKER);
        // A stroke gives a key code and a direction but no scan code, so the event carries 0.
        EXPECT_EQ(e.scan_code, 0u);
    }
    EXPECT_EQ(hook.seen[2].message, KeyMessage::key_up);
    EXPECT_EQ(vks(desktop.system_keys()),
              (std::vector<std::uint32_t>{win_vk::lcontrol, 'C', 'C', win_vk::lcontrol}));
}

// As on Windows, events injected from inside the hook are seen after the current event returns.
TEST(SimDesktopKeys, KeysInjectedFromInsideTheHookFollowTheSwallowedKey) {
    SimDesktop desktop;
    RecordingHandler hook;
    hook.swallow = {'A'};
    hook.also = [&](const KeyEvent& e) {
        // The injected B comes through this same callback later; the condition keeps it from
        // injecting once more.
        if (e.vk == 'A' && !e.injected()) {
            // B copies the direction of A: the press of A injects a press, the release injects a
            // release.
            const KeyStroke b[] = {{'B', e.message == KeyMessage::key_up}};
            (void)desktop.input_injector().send_keys(b, MARKER);
            // At the press of A one event is stored, at its release three (A, B, A). An even
            // number would mean that B had been delivered inside the call.
            EXPECT_EQ(hook.seen.size() % 2, 1u) << "the injected key must not be seen yet";
        }
    };
    ASSERT_TRUE(desktop.keyboard_hook().install(hook).has_value());

    desktop.tap('A');

    EXPECT_EQ(vks(hook.seen), (std::vector<std::uint32_t>{'A', 'B', 'A', 'B'}));
    EXPECT_EQ(vks(desktop.system_keys()), (std::vector<std::uint32_t>{'B', 'B'}));
}

TEST(SimDesktopKeys, NewestHookIsAskedFirstAndItsSwallowEndsTheChain) {
    SimDesktop desktop;
    RecordingHandler older;
    RecordingHandler newer;
    // Installed first, from the test's own thread, so it stands behind the second hook in the
    // chain.
    ASSERT_TRUE(desktop.keyboard_hook().install(older).has_value());
    std::thread([&] {
        // A second thread's hook: the newest, so the chain runs on that thread; delivery is at
        // once because this thread types.
        newer.swallow = {'B'};
        const auto handle = desktop.keyboard_hook().install(newer);
        ASSERT_TRUE(handle.has_value());
        desktop.tap('A');
        desktop.tap('B');
        // The hook is taken out before its thread ends, and before the handler's vectors are
        // compared.
        ASSERT_TRUE(desktop.keyboard_hook().uninstall(*handle).has_value());
    }).join();

    // The join above lets this thread read the vectors without a lock. B stops at the newer hook,
    // so the older one and the system see just the two events of A.
    EXPECT_EQ(vks(newer.seen), (std::vector<std::uint32_t>{'A', 'A', 'B', 'B'}));
    EXPECT_EQ(vks(older.seen), (std::vector<std::uint32_t>{'A', 'A'}));
    EXPECT_EQ(vks(desktop.system_keys()), (std::vector<std::uint32_t>{'A', 'A'}));
}

TEST(SimDesktopKeys, WithoutAHookKeysReachTheSystemAndSetItsKeyState) {
    SimDesktop desktop;
    desktop.key_down(win_vk::lmenu);
    desktop.key_down('A');
    EXPECT_TRUE(desktop.is_key_down(0x12)) << "generic Alt follows left Alt";
    // A is released while Alt is still held, which makes its release a system key as well; the
    // order of these two releases decides the message at index 2.
    desktop.key_up('A');
    desktop.key_up(win_vk::lmenu);
    desktop.tap(win_vk::capital);

    const auto keys = desktop.system_keys();
    // Two presses, two releases and the two halves of the Caps Lock tap.
    ASSERT_EQ(keys.size(), 6u);
    // Alt and keys pressed while it is held come as system keys.
    EXPECT_EQ(keys[0].message, KeyMessage::sys_key_down);
    EXPECT_EQ(keys[1].message, KeyMessage::sys_key_down);
    EXPECT_EQ(keys[2].message, KeyMessage::sys_key_up);
    EXPECT_EQ(keys[3].message, KeyMessage::sys_key_up);
    EXPECT_EQ(keys[4].message, KeyMessage::key_down);
    // The press toggles the lock and the release leaves it alone, so one tap turns it on.
    EXPECT_TRUE(desktop.caps_lock_on());
    EXPECT_FALSE(desktop.is_key_down(0x12));
}

TEST(SimDesktopKeys, RemovingTheLastHookLetsQueuedKeysThrough) {
    SimDesktop desktop;
    RecordingHandler hook;
    // Written by the short-lived thread and read after the join.
    velto_os::HookHandle handle = 0;
    std::thread([&] {
        auto installed = desktop.keyboard_hook().install(hook);
        ASSERT_TRUE(installed.has_value());
        handle = *installed;
    }).join();
    desktop.tap('A');  // queued for a hook thread that runs no loop
    // The hook has not answered yet, so the keys are held back rather than passed on.
    EXPECT_TRUE(desktop.system_keys().empty());

    // Removal comes from a different thread than the install. With no hook left to ask, the
    // waiting press and release go straight to the system, and the handler is not called for them.
    ASSERT_TRUE(desktop.keyboard_hook().uninstall(handle).has_value());
    EXPECT_FALSE(desktop.keyboard_hook().uninstall(handle).has_value());
    EXPECT_EQ(vks(desktop.system_keys()), (std::vector<std::uint32_t>{'A', 'A'}));
    EXPECT_TRUE(hook.seen.empty());
}

TEST(SimDesktopTimers, TicksComeDueOnTheManualClockAndDoNotPileUp) {
    SimDesktop desktop;
    const auto start = desktop.clock().now();
    const auto timer = desktop.message_loop().start_timer(10ms);
    ASSERT_TRUE(timer.has_value());
    std::vector<std::chrono::milliseconds> ticks;
    // Stores the time since the start rather than a count, so a late tick can be told from a
    // punctual one.
    const std::function<void(velto_os::TimerId)> on_timer = [&](velto_os::TimerId id) {
        EXPECT_EQ(id, *timer);
        ticks.push_back(
            std::chrono::duration_cast<std::chrono::milliseconds>(desktop.clock().now() - start));
    };

    desktop.advance(9ms);
    desktop.pump(on_timer);
    EXPECT_TRUE(ticks.empty());
    desktop.advance(1ms);
    desktop.pump(on_timer);
    // The clock goes from 10 to 45 ms and passes the period ends at 20, 30 and 40; the pump
    // delivers them as a single tick at 45. The next one still comes at 50, not 55, so a late tick
    // does not shift the schedule.
    desktop.advance(35ms);  // three periods late: one tick
    desktop.pump(on_timer);
    desktop.advance(5ms);  // the next period ends at 50
    desktop.pump(on_timer);
    EXPECT_EQ(ticks, (std::vector<std::chrono::milliseconds>{10ms, 45ms, 50ms}));

    ASSERT_TRUE(desktop.message_loop().stop_timer(*timer).has_value());
    desktop.advance(100ms);
    desktop.pump(on_timer);
    EXPECT_EQ(ticks.size(), 3u);
    EXPECT_FALSE(desktop.message_loop().stop_timer(*timer).has_value());
}

// A hook thread as the program runs it: its own loop, keys typed and time moved from elsewhere.
TEST(SimDesktopLoop, HookThreadLoopServesKeysAndTicksUntilQuit) {
    SimDesktop desktop;
    RecordingHandler hook;
    int ticks = 0;
    std::promise<velto_os::ThreadId> ready;
    std::thread thread([&] {
        ASSERT_TRUE(desktop.keyboard_hook().install(hook).has_value());
        ASSERT_TRUE(desktop.message_loop().start_timer(10ms).has_value());
        // Sent after the hook and the timer exist. Were it sent earlier, the test could type or
        // advance the clock before there was anything to receive it.
        ready.set_value(desktop.message_loop().current_thread());
        desktop.message_loop().run([&](velto_os::TimerId) { ++ticks; });
    });
    const velto_os::ThreadId hook_thread = ready.get_future().get();

    desktop.tap('A');
    desktop.advance(10ms);
    // Keys and ticks are handled on the other thread. The plain vector and the plain int are read
    // after this wait, which gives up after five seconds.
    ASSERT_TRUE(desktop.wait_idle(5s));
    EXPECT_EQ(vks(hook.seen), (std::vector<std::uint32_t>{'A', 'A'}));
    EXPECT_EQ(vks(desktop.system_keys()), (std::vector<std::uint32_t>{'A', 'A'}));
    EXPECT_EQ(ticks, 1);

    // The quit goes to the loop by thread id; `run` then returns and the join can finish.
    EXPECT_TRUE(desktop.message_loop().post_quit(hook_thread));
    thread.join();
}

// Keeps a copy of each event in order of arrival, so the test can check kinds, windows and count
// afterwards.
class RecordingObserver : public velto_os::SystemEventHandler {
  public:
    std::vector<velto_os::SystemEvent> events;
    void on_system_event(const velto_os::SystemEvent& event) noexcept override {
        events.push_back(event);
    }
};

TEST(SimDesktopObserver, ForegroundChangesAndSessionEventsReachTheObserverWindow) {
    SimDesktop desktop;
    RecordingObserver observer;
    ASSERT_TRUE(desktop.observer_window().open(observer).has_value());
    const auto editor = desktop.add_window({.title = "editor", .pid = 10});
    const auto shell = desktop.add_window({.title = "shell", .pid = 11});

    desktop.focus(editor);
    desktop.focus(editor);  // no change, no event
    EXPECT_TRUE(desktop.windows().set_foreground(shell));
    desktop.windows().show(shell, velto_os::ShowCommand::minimize);  // the next window takes over
    desktop.lock_session();
    desktop.resume();

    using velto_os::SystemEventKind;
    // The two added windows and the repeated focus raise no event. What counts is editor, shell,
    // editor again after the minimize, then the lock and the resume.
    ASSERT_EQ(observer.events.size(), 5u);
    EXPECT_EQ(observer.events[0].kind, SystemEventKind::foreground_changed);
    EXPECT_EQ(observer.events[0].window, editor);
    EXPECT_EQ(observer.events[1].window, shell);
    EXPECT_EQ(observer.events[2].window, editor);
    EXPECT_EQ(observer.events[3].kind, SystemEventKind::session);
    EXPECT_EQ(observer.events[3].wparam, velto_os::SESSION_LOCK);
    EXPECT_EQ(observer.events[4].kind, SystemEventKind::power);
    EXPECT_EQ(observer.events[4].wparam, velto_os::POWER_RESUME_AUTOMATIC);
    EXPECT_EQ(desktop.windows().foreground_window(), editor);

    // After the close a clipboard change must leave the count at five.
    desktop.observer_window().close();
    desktop.change_clipboard();
    EXPECT_EQ(observer.events.size(), 5u);
}

}  // namespace
