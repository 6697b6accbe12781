// The window slot actions on the simulated desktop: binding, the toggle between front and
// minimised, another window of the same program, and the program started again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "action_sim_support.hpp"
#include "dravel-next/window_slots/window_binding_actions.hpp"
#include "velto-engine/config/config_state.hpp"
#include "velto-engine/config/keymap_loader.hpp"
#include "velto-lib/log/capture_logs.hpp"

namespace dravel_next::testing {
namespace {

using actual_actions::BindingWindow;
using actual_actions::Window;
using services::ActionError;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using velto_os::sim::UserStartRecord;
using namespace std::chrono_literals;

constexpr const char* EDITOR_PATH = R"(C:\Tools\Editor\editor.exe)";

// The table as the window-binding service keeps it, in memory.
class TableSlots final : public actual_actions::WindowSlots {
  public:
    // Gives a copy of the row, so a caller changes the table only through save_binding_data. An id
    // without a row gives nullopt.
    velto_lib::async::Task<std::optional<BindingWindow>> entry(std::uint64_t id) override {
        const auto it = table.find(id);
        if (it == table.end()) co_return std::nullopt;
        co_return it->second;
    }
    // try_emplace leaves an existing row and its keys alone, so only the window is replaced; a new
    // id gets a row with empty keys. `saves` counts the calls, which lets a test show that a
    // failed binding wrote nothing.
    velto_lib::async::Task<void> save_binding_data(Window window, std::uint64_t id) override {
        auto [it, inserted] = table.try_emplace(id, BindingWindow{id, std::nullopt, {}, {}});
        it->second.window = std::move(window);
        ++saves;
        co_return;
    }
    std::map<std::uint64_t, BindingWindow> table;
    int saves = 0;
};

// Both kinds of toast go into one list, and the prefix tells which call was used, so a test checks
// the order and the place together.
class RecordedToasts final : public actual_actions::SlotToasts {
  public:
    velto_lib::async::Task<void> show_in_active_window(std::string message) override {
        shown.push_back("over window: " + message);
        co_return;
    }
    velto_lib::async::Task<void> show(std::string message) override {
        shown.push_back("on monitor: " + message);
        co_return;
    }
    std::vector<std::string> shown;
};

// Each test gets its own simulated desktop with one Editor window in front, and an action context
// whose clock and sleeps are simulated too. The context is declared after the members it is built
// from, so they exist before it and outlive it.
struct WindowSlotActions : ::testing::Test {
    ActionSim sim;
    TableSlots slots;
    RecordedToasts toasts;
    std::vector<std::chrono::milliseconds> sleeps;
    // Runs at each sleep, after the clock moved on.
    std::function<void()> while_sleeping;
    actual_actions::ScopedWindowActionContext context{actual_actions::WindowActionContext{
        slots, toasts, sim.desk.clock(),
        [this](std::chrono::milliseconds d) -> velto_lib::async::Task<void> {
            // No real time passes: the sleep is recorded, the desk's clock moves on by the same
            // amount, and the test may then change the desktop as a program would meanwhile.
            sleeps.push_back(d);
            sim.desk.advance(d);
            if (while_sleeping) while_sleeping();
            co_return;
        }}};
    velto_os::ProcessId editor_pid = 0;
    velto_os::WindowId editor_window = 0;

    void SetUp() override {
        // The name Editor in the toasts comes from this FileDescription. The translation pair
        // 0x0409, 0x04b0 has to match the 040904b0 in the string's path for the lookup to find it.
        sim.desk.processes().set_version_resource(
            EDITOR_PATH, {std::vector<velto_os::VersionTranslation>{{0x0409, 0x04b0}},
                          {{R"(\StringFileInfo\040904b0\FileDescription)", "Editor"}}});
        editor_pid = sim.desk.processes().add_process({0, {EDITOR_PATH, true}});
        editor_window = sim.desk.add_window({0, "notes.txt - Editor", editor_pid});
        sim.desk.focus(editor_window);
    }
    // Gives nullopt both for a slot without a row and for a row that holds no window.
    std::optional<std::uint64_t> bound(std::uint64_t slot) {
        const auto it = slots.table.find(slot);
        if (it == slots.table.end() || !it->second.window) return std::nullopt;
        return it->second.window->id;
    }
};

TEST_F(WindowSlotActions, BoundWindowTogglesBetweenFrontAndMinimised) {
    // The slot is given as a string here and as a number further down; both forms name the same
    // slot.
    ASSERT_TRUE(sim.dispatch("bind_window", R"(["3"])"));
    EXPECT_EQ(bound(3), editor_window);
    EXPECT_EQ(slots.table.at(3).window->app.name, "Editor");
    // The toast shows -- in place of a key when the keymap has none that activates the slot.
    EXPECT_THAT(toasts.shown, ElementsAre("over window: -- 🔗 Editor"));

    // The bound window is in front, so the first press minimises it and the second restores it to
    // the front.
    ASSERT_TRUE(sim.dispatch("activate_window", "[3]"));
    EXPECT_TRUE(sim.desk.window(editor_window)->minimized);
    ASSERT_TRUE(sim.dispatch("activate_window", R"(["3"])"));
    EXPECT_FALSE(sim.desk.window(editor_window)->minimized);
    EXPECT_EQ(sim.desk.windows().foreground_window(), editor_window);

    // Behind another window, it is brought to the front rather than minimised.
    const auto other = sim.desk.add_window({0, "Other", sim.desk.processes().add_process({})});
    sim.desk.focus(other);
    ASSERT_TRUE(sim.dispatch("activate_window", "[3]"));
    EXPECT_EQ(sim.desk.windows().foreground_window(), editor_window);
    EXPECT_FALSE(sim.desk.window(editor_window)->minimized);
    EXPECT_THAT(sim.desk.processes().started_for_user(), IsEmpty());
}

// The keys named are the user's keymap's, as written there (the custom modifier's alias), not
// those of the 2.x key scheme that the window-binding table still carries.
TEST_F(WindowSlotActions, TheToastsNameTheKeysOfTheUsersKeymap) {
    // Slot 1 also has dv-q in a disabled layer that comes first, so taking the first match without
    // looking at `enabled` would name the wrong key. The activation of slot 2 sits inside an
    // action sequence and is written "02"; it must still be found as slot 2.
    const auto loaded = velto_engine::config::load_keymap_text(R"({
      "version": "1.0",
      "custom_modifiers": { "caps": "dv" },
      "layers": [
        { "id": "off", "activation": { "type": "base" }, "on_miss": "pass_to_os", "enabled": false,
          "bindings": { "dv-q": { "action": "activate_window", "slot": "1" } } },
        { "id": "base", "activation": { "type": "base" }, "on_miss": "pass_to_os",
          "bindings": {
            "dv-k": { "action": "activate_window", "slot": "1" },
            "dv-shift-k": { "action": "bind_window", "slot": "1" },
            "dv-j": { "action": "action_sequence",
                      "actions": [ "esc", { "action": "activate_window", "slot": "02" } ] },
            "f5": { "action": "bind_window", "slot": "4" }
          } }
      ]
    })",
                                                               "keymap.jsonc");
    ASSERT_TRUE(loaded) << loaded.error().message();
    velto_engine::config::set_current_config(loaded->config);
    using K = velto_lib::key::VirtualKey;
    // Each row carries this key for both of its key fields, so a toast that took its key from the
    // table would differ from the expected text.
    const velto_lib::key::KeySet scheme_key{K::ANSI_1, {K::CapsLock, K::Option}};
    for (const std::uint64_t slot : {1, 2, 3, 4})
        slots.table[slot] = BindingWindow{slot, std::nullopt, scheme_key, scheme_key};

    // Activating a slot without a window succeeds and shows a hint. Slots 1 and 4 have a binding
    // key to name, dv-shift-k and f5; slot 2 has none and gets the general text.
    ASSERT_TRUE(sim.dispatch("activate_window", "[1]"));
    ASSERT_TRUE(sim.dispatch("activate_window", "[2]"));
    ASSERT_TRUE(sim.dispatch("activate_window", "[4]"));
    // The toast after a binding names the key that activates the slot, not the one that bound it:
    // dv-k for slot 1, dv-j for slot 2, and -- for slot 3, which has no key.
    ASSERT_TRUE(sim.dispatch("bind_window", "[1]"));
    ASSERT_TRUE(sim.dispatch("bind_window", "[2]"));
    ASSERT_TRUE(sim.dispatch("bind_window", "[3]"));
    EXPECT_THAT(toasts.shown,
                ElementsAre("on monitor: ☝️ Press dv-shift-k to bind an active window first",
                            "on monitor: ☝️ No window is bound to this shortcut",
                            "on monitor: ☝️ Press f5 to bind an active window first",
                            "over window: dv-k 🔗 Editor", "over window: dv-j 🔗 Editor",
                            "over window: -- 🔗 Editor"));
    // The current config is shared by the whole process, so this keymap would otherwise reach the
    // tests that run after this one.
    velto_engine::config::detail::reset_config_state_for_tests();
}

TEST_F(WindowSlotActions, BindingWithoutAForegroundWindowFails) {
    // Takes the front away from the Editor window, which leaves no window to bind.
    sim.desk.focus(0);
    velto_lib::log::CaptureLogs logs(velto_lib::log::Level::error);
    EXPECT_EQ(sim.dispatch("bind_window", "[1]"), std::unexpected(ActionError::InternalError));
    EXPECT_THAT(logs.messages("dravel_next::actual_actions::window_binding_win"),
                ElementsAre("bind_window get_active_window error -> No window is currently "
                            "active."));
    EXPECT_EQ(slots.saves, 0);
}

// Both passes use the same desktop. Each binds the window in front, so the second pass begins with
// the window that the first one ended on.
TEST_F(WindowSlotActions, ClosedOrHiddenWindowGivesWayToAnotherWindowOfItsProgram) {
    for (const bool hide : {false, true}) {
        SCOPED_TRACE(hide ? "hidden" : "closed");
        ASSERT_TRUE(sim.dispatch("bind_window", "[1]"));
        const auto second = sim.desk.add_window({0, "draft.txt - Editor", editor_pid});
        // The new style lacks the visible bit, so the window is hidden but still exists. A visible
        // window of the same process is then preferred to showing the hidden one.
        if (hide)
            sim.desk.set_style(editor_window, velto_os::WINDOW_STYLE_MINIMIZEBOX);
        else
            sim.desk.close_window(editor_window);
        ASSERT_TRUE(sim.dispatch("activate_window", "[1]"));
        // The slot itself moves to the window that was found, title included, so the next press
        // acts on that window directly.
        EXPECT_EQ(bound(1), second);
        EXPECT_EQ(slots.table.at(1).window->title, "draft.txt - Editor");
        EXPECT_EQ(sim.desk.windows().foreground_window(), second);
        EXPECT_THAT(sim.desk.processes().started_for_user(), IsEmpty());
        editor_window = second;
    }
}

// A window handle or process id that another program holds now, after the bound one ended (or
// after a restart of the engine, whose table came from the settings): that program's window is
// left alone and the bound program is started again.
TEST_F(WindowSlotActions, AHandleThatNowNamesAnotherProgramsWindowIsNotTrusted) {
    constexpr const char* STRANGER_PATH = R"(C:\Tools\Other\other.exe)";
    struct Case {
        const char* what;
        bool reuse_window_handle;
    };
    // In the first case the stranger's window gets the bound window's handle under a new process
    // id. In the second its process gets the bound process id and its window a new handle. Either
    // number alone would match the table.
    for (const Case c : {Case{"window handle reused", true}, Case{"process id reused", false}}) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(sim.dispatch("bind_window", "[5]"));
        const auto bound_window = *bound(5);
        const auto bound_pid = slots.table.at(5).window->app.pid;
        sim.desk.exit_process(static_cast<velto_os::ProcessId>(bound_pid));
        const auto stranger = sim.desk.processes().add_process(
            {c.reuse_window_handle ? 0 : static_cast<velto_os::ProcessId>(bound_pid),
             {STRANGER_PATH, true}});
        const auto stranger_window = sim.desk.add_window(
            {c.reuse_window_handle ? bound_window : 0, "Private - Other", stranger});
        // Another window holds the front, so the stranger's window could get there only through
        // the action.
        const auto front = sim.desk.add_window({0, "Front", sim.desk.processes().add_process({})});
        sim.desk.focus(front);
        velto_os::ProcessId started = 0;
        sim.desk.processes().on_start(
            [&](velto_os::ProcessId pid, const std::string&) { started = pid; });
        velto_os::WindowId appeared = 0;
        // The window of the restarted program appears during the first sleep. The check on
        // `appeared` keeps later sleeps from adding more windows.
        while_sleeping = [&] {
            if (appeared == 0) appeared = sim.desk.add_window({0, "Editor", started});
        };
        // The desk's list of starts grows over both passes, so the test compares with the count
        // before the press.
        const auto starts = sim.desk.processes().started_for_user().size();

        ASSERT_TRUE(sim.dispatch("activate_window", "[5]"));
        EXPECT_EQ(sim.desk.processes().started_for_user().size(), starts + 1);
        EXPECT_EQ(sim.desk.processes().started_for_user().back().program, EDITOR_PATH);
        EXPECT_NE(sim.desk.windows().foreground_window(), stranger_window);
        EXPECT_EQ(bound(5), appeared);
        EXPECT_EQ(slots.table.at(5).window->app.path, EDITOR_PATH);
        sim.desk.exit_process(stranger);
        // The callback refers to variables of this pass, so it must be gone before they are.
        while_sleeping = nullptr;
    }
}

// A program that hides its window to the tray is found through its process and its window shown,
// rather than a second copy started on every press.
TEST_F(WindowSlotActions, AWindowHiddenToTheTrayIsShownInsteadOfStartingTheProgramAgain) {
    // In the first pass the bound window still exists and is only hidden. In the second its handle
    // is dead, and the hidden window has to be found through the process.
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "the program made a new hidden window" : "the bound window hidden");
        ASSERT_TRUE(sim.dispatch("bind_window", "[6]"));
        velto_os::WindowId hidden = editor_window;
        if (replaced) {
            sim.desk.close_window(editor_window);
            // Helper windows without a caption are not what the tray brings back.
            (void)sim.desk.add_window({0, "", editor_pid, velto_os::WINDOW_STYLE_MINIMIZEBOX});
            hidden = sim.desk.add_window(
                {0, "notes.txt - Editor", editor_pid, velto_os::WINDOW_STYLE_MINIMIZEBOX});
        } else {
            sim.desk.set_style(editor_window, velto_os::WINDOW_STYLE_MINIMIZEBOX);
        }
        const auto front = sim.desk.add_window({0, "Front", sim.desk.processes().add_process({})});
        sim.desk.focus(front);

        ASSERT_TRUE(sim.dispatch("activate_window", "[6]"));
        EXPECT_THAT(sim.desk.processes().started_for_user(), IsEmpty());
        EXPECT_TRUE(sim.desk.windows().is_visible(hidden));
        EXPECT_EQ(sim.desk.windows().foreground_window(), hidden);
        EXPECT_EQ(bound(6), hidden);
        // Shown again, it is the slot's window as before: the next press minimises it.
        ASSERT_TRUE(sim.dispatch("activate_window", "[6]"));
        EXPECT_TRUE(sim.desk.window(hidden)->minimized);
        EXPECT_THAT(sim.desk.processes().started_for_user(), IsEmpty());
        editor_window = hidden;
        // The last press minimised the window, and bind_window takes the window in front, so the
        // next pass needs it there again.
        sim.desk.focus(editor_window);
    }
}

TEST_F(WindowSlotActions, StartingTheProgramIsRefusedWhenNoDesktopShellRuns) {
    ASSERT_TRUE(sim.dispatch("bind_window", "[4]"));
    sim.desk.exit_process(editor_pid);
    // With the bound process gone the action can only start the program, and that is the step that
    // needs the desktop shell.
    sim.desk.processes().set_desktop_shell(false);
    velto_lib::log::CaptureLogs logs(velto_lib::log::Level::error);
    // The caller gets just InternalError; the reason is found in the log alone.
    EXPECT_EQ(sim.dispatch("activate_window", "[4]"), std::unexpected(ActionError::InternalError));
    EXPECT_THAT(sim.desk.processes().started_for_user(), IsEmpty());
    EXPECT_THAT(logs.messages("dravel_next::structs::application"),
                ElementsAre("CreateProcessW fail: no desktop shell runs to take the user's rights "
                            "from, and the engine's own are elevated"));
}

TEST_F(WindowSlotActions, DeadProgramIsStartedForTheUserAndItsFirstWindowBound) {
    ASSERT_TRUE(sim.dispatch("bind_window", "[4]"));
    sim.desk.exit_process(editor_pid);
    // The started program shows its window only after a few polls.
    velto_os::ProcessId started = 0;
    // The process id is known only once the program has started, and the window added later must
    // belong to that process for the action to find it.
    sim.desk.processes().on_start(
        [&](velto_os::ProcessId pid, const std::string&) { started = pid; });
    velto_os::WindowId appeared = 0;
    while_sleeping = [&] {
        // A sleep is recorded before this runs, so the window appears during the fourth one: 1000
        // ms and three times 100 ms, 1300 ms after the start. The look that follows finds it, and
        // no fifth sleep is made.
        if (sleeps.size() == 4) appeared = sim.desk.add_window({0, "Editor", started});
    };
    ASSERT_TRUE(sim.dispatch("activate_window", "[4]"));
    // One start, not one per poll. The command line is the program's path in quotes, which keeps a
    // path with blanks in one piece.
    EXPECT_THAT(sim.desk.processes().started_for_user(),
                ElementsAre(UserStartRecord{EDITOR_PATH,
                                            {},
                                            std::string("\"") + EDITOR_PATH + "\"",
                                            velto_os::StdStreams::none,
                                            velto_os::UserRights::own}));
    EXPECT_THAT(sleeps, ElementsAre(1000ms, 100ms, 100ms, 100ms));
    EXPECT_NE(appeared, 0u);
    EXPECT_EQ(bound(4), appeared);
    // The slot takes the new process id as well, since the old one belongs to a process that has
    // ended.
    EXPECT_EQ(slots.table.at(4).window->app.pid, started);
    EXPECT_EQ(sim.desk.windows().foreground_window(), appeared);
    EXPECT_EQ(toasts.shown.back(), "on monitor: 🚀 Launching Editor...");
}

// No window is ever added here, so the first press starts the program and runs into the time
// limit; the second meets a start that fails.
TEST_F(WindowSlotActions, StartedProgramWithoutAWindowOrThatCannotStartFails) {
    ASSERT_TRUE(sim.dispatch("bind_window", "[4]"));
    sim.desk.exit_process(editor_pid);
    velto_lib::log::CaptureLogs logs(velto_lib::log::Level::error);
    EXPECT_EQ(sim.dispatch("activate_window", "[4]"), std::unexpected(ActionError::InternalError));
    // 1 s after the start, then every 100 ms until more than 3 s have passed.
    EXPECT_EQ(sleeps.size(), 1u + 31u);
    // The limit is counted after the first second. Thirty polls make 3000 ms, which is not yet
    // more than the limit, so a 31st follows and the log says 3100 ms.
    EXPECT_EQ(logs.messages("dravel_next::actual_actions::window_binding_win").back(),
              "activate_window app launched but get window timeout, 3100ms, 3000ms");
    // A launch that timed out leaves the old binding in place, so the slot still knows its program
    // and the next press tries to start it again.
    EXPECT_EQ(bound(4), editor_window);

    sim.desk.processes().fail_next_start(velto_os::OsError("Access is denied.", 5));
    // Drops the messages of the first press, so the check below sees only those of the failed
    // start.
    logs.clear();
    EXPECT_EQ(sim.dispatch("activate_window", "[4]"), std::unexpected(ActionError::InternalError));
    EXPECT_THAT(logs.messages("dravel_next::structs::application"),
                ElementsAre("CreateProcessW fail: Access is denied."));
}

}  // namespace
}  // namespace dravel_next::testing
