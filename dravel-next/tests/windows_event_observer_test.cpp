// The observer on the simulated desktop: foreground changes, session and power events, clipboard
// and theme notifications, and the thread body serving them.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "dravel-next/keyboard/keyboard_events_handler.hpp"
#include "dravel-next/keyboard/modifier_masks.hpp"
#include "dravel-next/observer/windows_event_observer.hpp"
#include "hook_sim_support.hpp"
#include "velto-engine/foreground/foreground_app_snapshot.hpp"
#include "velto-engine/input_engine/foreground_app_slot.hpp"
#include "velto-lib/key/oem_key_map.hpp"
#include "velto-platform/os/windows_virtual_keys.hpp"

namespace dravel_next::testing {
namespace {

using namespace services;
using velto_lib::log::Level;
namespace ie = velto_engine::input_engine;
namespace foreground = velto_engine::foreground;
using namespace std::chrono_literals;

// A marker value: a test that still reads it back after an event knows the observer left the
// snapshot alone.
constexpr std::string_view EARLIER_SNAPSHOT = R"({"appName":"earlier"})";

// Holds the simulated desktop and the observer under test. The observer is built by open() rather
// than SetUp(), so a test can first fill in the links or load a configuration. Members are
// destroyed in reverse order, so the observer goes before the links and the desktop it was built
// from.
struct ObserverTest : ::testing::Test {
    HookSim sim;
    ObserverLinks links;
    std::optional<WindowsEventObserver> observer;

    // The pending application and the snapshot outlive a single test, so the slot is emptied and
    // the marker stored before each one.
    void SetUp() override {
        (void)ie::pending_foreground_app().take();
        foreground::foreground_app_snapshot().store(std::string(EARLIER_SNAPSHOT));
    }
    // TearDown runs before the fixture's members are destroyed, so the window is closed while the
    // observer it was opened with still exists.
    void TearDown() override { sim.desk.observer_window().close(); }

    void open() {
        observer.emplace(sim.desk.windows(), sim.desk.processes(), links);
        ASSERT_TRUE(sim.desk.observer_window().open(*observer).has_value());
    }
    // The process is registered first because the window needs its pid. The ids to use afterwards
    // are the returned ones, not the 0 passed in.
    velto_os::WindowId add_app(velto_os::ImagePath image, std::string title,
                               velto_os::ScreenRect rect = {0, 0, 800, 600}) {
        const auto pid = sim.desk.processes().add_process({0, std::move(image)});
        return sim.desk.add_window(
            {0, std::move(title), pid, velto_os::WINDOW_STYLE_VISIBLE, rect});
    }
};

// Each row focuses a new window and checks both results of that one event: the pending slot gets
// the file name with its extension, while the snapshot's appName has a trailing ".exe" cut off.
TEST_F(ObserverTest, ForegroundChangeFillsThePendingAppAndTheSnapshot) {
    // The flag in image says whether the path is valid Unicode. An empty pending means that the
    // slot must hold nothing after the event.
    struct Case {
        const char* what;
        velto_os::ImagePath image;
        std::string title;
        velto_os::ScreenRect rect;
        std::optional<std::string> pending;
        std::string snapshot;
    };
    // The rectangles are left, top, right, bottom, while the snapshot gives position and size:
    // {10, -20, 810, 580} becomes "(10, -20)" and 810 - 10 = 800 by 580 + 20 = 600.
    const Case cases[] = {
        {"an application",
         {"C:\\Tools\\Editor.exe", true},
         "doc — draft",
         {10, -20, 810, 580},
         "Editor.exe",
         R"json({"appName":"Editor","bundleId":"Editor.exe","appPath":"C:\\Tools\\Editor.exe",)json"
         R"json("windowTitle":"doc — draft","position":"(10, -20)","size":"800 x 600"})json"},
        {"only a lower-case .exe is cut, and an empty title stays empty",
         {"D:\\old\\NOTE.EXE", true},
         "",
         {0, 0, 1, 2},
         "NOTE.EXE",
         R"json({"appName":"NOTE.EXE","bundleId":"NOTE.EXE","appPath":"D:\\old\\NOTE.EXE",)json"
         R"json("windowTitle":"","position":"(0, 0)","size":"1 x 2"})json"},
        {"our own program: the engine sees it, the snapshot keeps the earlier one",
         {"C:\\Program Files\\Dravel\\DravelUI.EXE", true},
         "Preferences",
         {0, 0, 800, 600},
         "DravelUI.EXE",
         std::string(EARLIER_SNAPSHOT)},
        {"a path that is not valid Unicode names no application",
         {"C:\\bad\\\xEF\xBF\xBD.exe", false},
         "t",
         {0, 0, 4, 4},
         std::nullopt,
         R"json({"appName":"","bundleId":"","appPath":"C:\\bad\\)json"
         "\xEF\xBF\xBD"
         R"json(.exe","windowTitle":"t","position":"(0, 0)","size":"4 x 4"})json"},
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Stored again for each row, otherwise the row that expects the earlier snapshot would
        // find the one written by the row before it.
        foreground::foreground_app_snapshot().store(std::string(EARLIER_SNAPSHOT));
        sim.desk.focus(add_app(c.image, c.title, c.rect));
        sim.pump();
        // take() also empties the slot, so the last row, which expects nothing, can't see a name
        // left by an earlier row.
        EXPECT_EQ(ie::pending_foreground_app().take(), c.pending);
        EXPECT_EQ(foreground::foreground_app_snapshot().get(), c.snapshot);
    }
}

// Types the same key under two applications. With the editor in front its layer turns A into B;
// with the mail program in front that layer is off, and the base layer passes A on. The layer
// names "editor.exe" and the program is "Editor.exe", so the match must ignore case.
TEST_F(ObserverTest, PerApplicationLayerFollowsTheForegroundWindow) {
    sim.load(R"({
      "version": "1.0",
      "layers": [
        { "id": "base", "on_miss": "pass_to_os", "bindings": {} },
        { "id": "editor", "activation": { "type": "auto_app", "bundle_ids": ["editor.exe"] },
          "on_miss": "continue", "bindings": { "a": "b" } } ]
    })");
    open();
    const auto editor = add_app({"C:\\Tools\\Editor.exe", true}, "doc");
    const auto mail = add_app({"C:\\Apps\\Mail.exe", true}, "inbox");
    const auto type_a = [&] {
        sim.desk.tap('A');
        sim.pump();
    };
    // Pumped before typing, so that the foreground change has been served by the time the key is
    // looked up.
    sim.desk.focus(editor);
    sim.pump();
    type_a();
    sim.desk.focus(mail);
    sim.pump();
    type_a();
    // One tap gives two strokes, press then release, so two taps must give exactly these four, in
    // order.
    const std::vector<velto_os::KeyStroke> expected{
        {'B', false}, {'B', true}, {'A', false}, {'A', true}};
    EXPECT_EQ(sim.system_strokes(), expected);
}

TEST_F(ObserverTest, ForegroundOfAProcessThatCannotBeOpenedChangesNothing) {
    open();
    // The process is registered directly instead of through add_app, to pass the explicit empty
    // third field that sets this case apart.
    const auto pid = sim.desk.processes().add_process({0, {"C:\\x\\Secure.exe", true}, {}});
    sim.desk.focus(sim.desk.add_window({0, "locked", pid}));
    sim.pump();
    EXPECT_EQ(ie::pending_foreground_app().take(), std::nullopt);
    EXPECT_EQ(foreground::foreground_app_snapshot().get(), std::string(EARLIER_SNAPSHOT));
    // The failed lookup must not leave a process handle open either.
    EXPECT_EQ(sim.desk.processes().open_handles(), 0u);
}

// Sends each event against the same prepared state and checks which of three reactions follow:
// clearing the modifiers and asking for a session reset, asking for a hook reinstall, and reading
// the foreground application again. Lock causes the first alone, unlock all three, both resumes
// the first two, and unrelated events none.
TEST_F(ObserverTest, LockUnlockAndResume) {
    struct Case {
        const char* what;
        void (*event)(velto_os::sim::SimDesktop&);
        bool reset;
        bool reinstall;
        bool foreground_refreshed;
    };
    const Case cases[] = {
        {"lock", [](auto& d) { d.lock_session(); }, true, false, false},
        {"unlock", [](auto& d) { d.unlock_session(); }, true, true, true},
        {"resume from suspend", [](auto& d) { d.resume(velto_os::POWER_RESUME_SUSPEND); }, true,
         true, false},
        {"automatic resume", [](auto& d) { d.resume(velto_os::POWER_RESUME_AUTOMATIC); }, true,
         true, false},
        {"another power event", [](auto& d) { d.resume(10); }, false, false, false},
        {"another session event",
         [](auto& d) {
             d.send_system_event({velto_os::SystemEventKind::session, 0,
                                  velto_os::MESSAGE_WTSSESSION_CHANGE, 5, 0});
         },
         false, false, false},
    };
    open();
    // The window gets focus once, before the loop, and stays in front. A name found in the slot
    // after an event therefore comes from the observer reading the foreground again, not from a
    // focus change.
    sim.desk.focus(add_app({"C:\\Tools\\Editor.exe", true}, "doc"));
    sim.pump();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Comes before the stores below, so flags raised by the previous row are gone and the
        // prepared values are what the event meets.
        reset_keyboard_globals();
        (void)ie::pending_foreground_app().take();
        // Any non-zero count would do: 0 afterwards shows that the event made the reinstall due at
        // once, and 7 that it left the count alone.
        hook_reinstall_countdown.store(7);
        passed_modifiers.store(MASK_LSHIFT);
        ModifierState.store(MASK_LSHIFT | MASK_RCTRL);
        c.event(sim.desk);
        sim.pump();
        EXPECT_EQ(passed_modifiers.load(), c.reset ? 0 : MASK_LSHIFT);
        // The | binds tighter than the ?:, so a row without a reset expects both modifier bits to
        // survive.
        EXPECT_EQ(ModifierState.load(), c.reset ? 0 : MASK_LSHIFT | MASK_RCTRL);
        EXPECT_EQ(session_reset_requested.load(), c.reset);
        EXPECT_EQ(hook_reinstall_requested.load(), c.reinstall);
        EXPECT_EQ(hook_reinstall_countdown.load(), c.reinstall ? 0u : 7u);
        EXPECT_EQ(ie::pending_foreground_app().take().has_value(), c.foreground_refreshed);
    }
}

// The resume event only raises a request; the hook is replaced when time moves on by 10 ms. The
// request must then be cleared and the handle be a new one, with a hook count of 1 showing that
// the old hook was removed and not merely joined by another.
TEST_F(ObserverTest, ResumeReinstallsTheHookAtTheNextTick) {
    open();
    const auto before = keyboard_hook_handle.load();
    sim.desk.resume();
    sim.pump();
    sim.desk.advance(10ms);
    sim.pump();
    EXPECT_FALSE(hook_reinstall_requested.load());
    EXPECT_NE(keyboard_hook_handle.load(), before);
    EXPECT_EQ(sim.desk.hook_count(), 1u);
}

// Four changes meet four outcomes of the reader: a snapshot, a returned error, an exception and a
// snapshot again. The last one proves that neither kind of failure stops the observer from serving
// later changes.
TEST_F(ObserverTest, ClipboardChangesBecomeSnapshotsOnTheChannel) {
    int reads = 0;
    links.read_clipboard = [&]() -> std::expected<ClipboardSnapshot, std::string> {
        switch (++reads) {
            case 1:
                return ClipboardSnapshot{"first", {{13, {std::byte{'h'}, std::byte{0}}}}};
            case 2:
                return std::unexpected(std::string("OpenClipboard failed"));
            case 3:
                throw std::runtime_error("format table broken");
            default:
                return ClipboardSnapshot{"fourth", {}};
        }
    };
    open();
    // Subscribed before the first change, because a snapshot sent with no receiver is dropped.
    auto receiver = clipboard_snapshot_channel().subscribe();
    velto_lib::log::CaptureLogs logs(Level::debug);
    // Pumping after every change gives each its own read, which keeps the reader's numbered cases
    // in step with the loop.
    for (int i = 0; i < 4; ++i) {
        sim.desk.change_clipboard();
        sim.pump();
    }
    EXPECT_EQ(reads, 4);
    auto first = receiver.try_recv();
    ASSERT_TRUE(first && first->has_value());
    // Three layers are unwrapped: whether something was waiting, whether receiving it succeeded,
    // and the pointer to the snapshot itself.
    EXPECT_EQ(***first, (ClipboardSnapshot{"first", {{13, {std::byte{'h'}, std::byte{0}}}}}));
    auto second = receiver.try_recv();
    ASSERT_TRUE(second && second->has_value()) << "a failed read sends nothing";
    EXPECT_EQ((**second)->id, "fourth");
    EXPECT_FALSE(receiver.try_recv().has_value());
    // The change is logged before its outcome matters, so the two failed reads count here as well.
    EXPECT_EQ(count_lines(logs, "Clipboard content changed"), 4);
    EXPECT_EQ(count_lines(logs,
                          "Clipboard data processing failed (non-critical, skipping "
                          "update): OpenClipboard failed"),
              1);
    EXPECT_EQ(count_lines(logs,
                          "Clipboard processing panicked (continuing normal operation): "
                          "format table broken"),
              1);
}

TEST_F(ObserverTest, ClipboardChangeWithNobodyListeningIsDroppedQuietly) {
    links.read_clipboard = [] { return ClipboardSnapshot{"x", {}}; };
    open();
    // Under Wine every test of the program shares one process, and the clipboard actions' tests
    // keep a clipboard task subscribed for all of them.
    if (clipboard_snapshot_channel().receiver_count() != 0)
        GTEST_SKIP() << "a clipboard task of another test listens";
    // Captures from warn upwards, so the ordinary note about a change doesn't count, but a
    // complaint about the missing receiver would.
    velto_lib::log::CaptureLogs logs(Level::warn);
    sim.desk.change_clipboard();
    sim.pump();
    EXPECT_TRUE(logs.messages().empty());
}

TEST_F(ObserverTest, ThemeChangeUpdatesTheTrayIcon) {
    // The link captures this variable by reference, so assigning to it later changes what the open
    // observer reads at the next theme change.
    std::expected<SystemTheme, std::string> theme = SystemTheme::dark;
    std::vector<SystemTheme> updates;
    links.system_theme = [&] { return theme; };
    links.update_tray_icon = [&](SystemTheme t) { updates.push_back(t); };
    open();
    sim.desk.change_theme();
    sim.pump();
    EXPECT_EQ(updates, std::vector<SystemTheme>{SystemTheme::dark});

    // With the theme unreadable, the observer must log the error and leave the tray link uncalled,
    // so the list keeps its single entry.
    theme = std::unexpected(std::string("no colour settings"));
    velto_lib::log::CaptureLogs logs(Level::error);
    sim.desk.change_theme();
    sim.pump();
    EXPECT_EQ(updates.size(), 1u) << "the icon keeps its look";
    EXPECT_EQ(logs.messages(),
              std::vector<std::string>{"get_current_theme error: no colour settings"});
}

// Runs the real thread body instead of pumping by hand, from opening its window through
// foreground, session and layout changes to the quit message.
TEST_F(ObserverTest, ThreadServesNotificationsUntilQuit) {
    const auto window = add_app({"C:\\Apps\\Mail.exe", true}, "inbox");
    // Not atomic itself: it is written before started is stored, and that store publishes it to
    // the test's thread.
    velto_os::ThreadId thread_id = 0;
    std::atomic<bool> started{false};
    std::thread observer_thread([&] {
        thread_id = sim.desk.message_loop().current_thread();
        started.store(true);
        run_windows_events_observer(
            ObserverPlatform{sim.desk.observer_window(), sim.desk.message_loop(),
                             sim.desk.windows(), sim.desk.processes(), sim.layout},
            ObserverLinks{});
    });
    // The started flag alone isn't enough, since the observer window is opened later, inside the
    // thread body. Events sent before it exists would have no receiver, so the test polls for up
    // to 5 seconds until it is counted.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while ((!started.load() || sim.desk.observer_count() == 0) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(sim.desk.observer_count(), 1u);

    sim.desk.focus(window);
    sim.desk.lock_session();
    // Another thread serves the events, so the test waits for it to run idle before looking at the
    // shared state.
    ASSERT_TRUE(sim.desk.wait_idle(5000ms));
    EXPECT_EQ(ie::pending_foreground_app().take(), std::optional<std::string>("Mail.exe"));
    EXPECT_TRUE(session_reset_requested.load());

    // A layout on which VK_OEM_3 types the apostrophe: the observer maps the keys again.
    velto_os::sim::SimLayout quote = velto_os::sim::SimLayout::us();
    quote.handle = 0x08090809;
    quote.keys[velto_os::win_vk::oem_3] = {velto_os::sim::SimKey::Kind::character, U'\''};
    sim.layout.set_layout(quote);
    // The new layout is found by a periodic check, so simulated time moves on by one full period.
    sim.desk.advance(LAYOUT_CHECK_PERIOD);
    ASSERT_TRUE(sim.desk.wait_idle(5000ms));
    EXPECT_EQ(velto_lib::key::oem_key_map().layout(), quote.handle);
    EXPECT_EQ(velto_lib::key::oem_key_map().key_of(velto_os::win_vk::oem_3),
              velto_lib::key::VirtualKey::ANSI_Quote);

    EXPECT_TRUE(sim.desk.message_loop().post_quit(thread_id));
    // Joining first means that the thread body has returned before the window count is read.
    observer_thread.join();
    EXPECT_EQ(sim.desk.observer_count(), 0u) << "the window is closed when the loop ends";
}

}  // namespace
}  // namespace dravel_next::testing
