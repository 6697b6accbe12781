// The action dispatcher's table on the simulated desktop: keys, Caps Lock, shell commands,
// sequences, names without a handling and parameters that do not read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "action_sim_support.hpp"
#include "dravel-next/dispatch/action_dispatch.hpp"
#include "dravel-next/keyboard/keyboard_events_handler.hpp"
#include "dravel-next/keyboard/modifier_masks.hpp"
#include "velto-lib/log/capture_logs.hpp"

namespace dravel_next::testing {
namespace {

using services::ActionError;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using velto_lib::log::CaptureLogs;
using velto_lib::log::Level;
using velto_os::KeyStroke;

// Has to match the dispatcher's log target exactly, as the tests below use it to pick its lines
// out of the captured log.
constexpr const char* TARGET = "dravel_next::services::action_dispatch_win";
// The virtual-key code of a letter is its upper-case ASCII code, so 'A' is 65.
constexpr std::uint16_t vk_a = 'A';
constexpr std::uint16_t vk_s = 'S';
constexpr std::uint16_t vk_d = 'D';
constexpr std::uint16_t vk_lshift = 160;
constexpr std::uint16_t vk_lwin = 91;
constexpr std::uint16_t vk_rmenu = 165;

// The second member marks a release. ActionSim::take_keys fills it the same way, so recorded
// strokes compare directly with lists made from dn and up.
KeyStroke dn(std::uint16_t vk) {
    return {vk, false};
}
KeyStroke up(std::uint16_t vk) {
    return {vk, true};
}

// The framework builds a fresh fixture for each test, so each one begins with ActionSim's resets
// and its own observer thread, and that thread is joined before the next test starts.
struct ActionDispatch : ::testing::Test {
    ActionSim sim;

    // The marks are checked first because take_keys clears the record they are read from. A stroke
    // with a wrong mark fails the test but does not cut the list short.
    std::vector<KeyStroke> keys_marked_as_ours() {
        for (const auto& e : sim.desk.system_keys())
            EXPECT_EQ(e.extra_info, services::OWN_INPUT_MARKER) << "vk " << e.vk;
        return sim.take_keys();
    }
};

TEST_F(ActionDispatch, KeyStepsAreSentWithTheirModifiersInListOrder) {
    struct Case {
        const char* what;
        const char* name;
        const char* params;
        std::vector<KeyStroke> keys;
    };
    // The numbers in the parameters are key-map codes, not virtual-key codes: the expected lists
    // show 0, 1 and 2 becoming A, S and D, 55 the left Win key and 56 the left Shift. In the third
    // case only 56 survives from the modifier list, and the step's extra third element changes
    // nothing. Modifiers go up in the order they went down, Win before Shift, and not in reverse.
    const Case cases[] = {
        {"plain key", "send_key", "[[0, []]]", {dn(vk_a), up(vk_a)}},
        {"modifiers released in the order pressed",
         "send_key",
         "[[0, [55, 56]]]",
         {dn(vk_lwin), dn(vk_lshift), dn(vk_a), up(vk_a), up(vk_lwin), up(vk_lshift)}},
        {"modifiers that are no key code are left out",
         "send_key",
         R"([[0, ["shift", 63, 4099, -1, 56], "ignored"]])",
         {dn(vk_lshift), dn(vk_a), up(vk_a), up(vk_lshift)}},
        {"sequence",
         "send_key_sequence",
         "[[[0, []], [1, [56]], [2, []]]]",
         {dn(vk_a), up(vk_a), dn(vk_lshift), dn(vk_s), up(vk_s), up(vk_lshift), dn(vk_d),
          up(vk_d)}},
        {"empty sequence", "send_key_sequence", "[[]]", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(sim.dispatch(c.name, c.params));
        // Taking the keys also empties the record, so the next case sees its own strokes alone.
        EXPECT_EQ(keys_marked_as_ours(), c.keys);
        // The lock has to be free again after each dispatch, also after the sequence that sends
        // nothing.
        EXPECT_FALSE(services::keyboard_lock.held());
    }
}

TEST_F(ActionDispatch, SequenceWithAnInvalidStepStopsThereAndGivesTheHeldModifierBack) {
    // The right Alt goes down on the desk as if the user held it, and that stroke is then dropped
    // from the record so that the list below holds just what the dispatch sent.
    sim.desk.key_down(vk_rmenu);
    (void)sim.take_keys();
    // Set by hand to agree with the key held on the desk; the dispatcher goes by this mask to know
    // what to lift.
    services::passed_modifiers.store(services::MASK_RALT);
    // Step 0 sends A, 4099 names no key and ends the sequence, and step 1 is not reached. The A
    // already sent is not taken back.
    EXPECT_EQ(sim.dispatch("send_key_sequence", "[[[0, []], [4099, []], [1, []]]]"),
              std::unexpected(ActionError::InvalidParams));
    // The keyboard path masks the lifted and re-pressed Alt with the unassigned key 0xE8, so
    // the system opens no menu.
    constexpr std::uint16_t mask = 0xE8;
    // Read in order: a tap of the mask key, Alt lifted, A tapped, Alt pressed again, another tap
    // of the mask key. The last three strokes show that the held modifier is restored on the
    // failing path too; without them the user's Alt would stay up while the finger is still on it.
    EXPECT_EQ(keys_marked_as_ours(),
              (std::vector<KeyStroke>{dn(mask), up(mask), up(vk_rmenu), dn(vk_a), up(vk_a),
                                      dn(vk_rmenu), dn(mask), up(mask)}));
    EXPECT_FALSE(services::keyboard_lock.held());
    EXPECT_TRUE(sim.desk.is_key_down(vk_rmenu));
    // The mask is shared by the whole process and outlives the fixture, so it goes back to none
    // held.
    services::passed_modifiers.store(0);
}

TEST_F(ActionDispatch, ToggleCapsLockTapsItWithTheHeldModifiersLifted) {
    // Only the mask says that Shift is held; no key goes down on the desk. The strokes below lift
    // and press it all the same, so it is the mask that decides.
    services::passed_modifiers.store(services::MASK_LSHIFT);
    ASSERT_TRUE(sim.dispatch("toggle_caps_lock", "[]"));
    EXPECT_TRUE(sim.desk.caps_lock_on());
    // Masked, so the system sees no lone Shift (which switches an input method's language).
    constexpr std::uint16_t mask = 0xE8;
    // 20 is the virtual-key code of Caps Lock. Its tap stands between the release and the new
    // press of Shift, so the system sees it without a modifier.
    EXPECT_EQ(keys_marked_as_ours(),
              (std::vector<KeyStroke>{dn(mask), up(mask), up(vk_lshift), dn(20), up(20),
                                      dn(vk_lshift), dn(mask), up(mask)}));
    // A second tap switches the lock off again: the action toggles and does not set a state.
    ASSERT_TRUE(sim.dispatch("toggle_caps_lock", "[]"));
    EXPECT_FALSE(sim.desk.caps_lock_on());
    services::passed_modifiers.store(0);
}

// cmd reads the text after "/S /C" itself: the command stands on the line as the user wrote it,
// in one pair of quotes that cmd strips, never with its own quotes escaped as \".
TEST_F(ActionDispatch, ShellActionStartsTheSystemCmdForTheDesktopUserWithTheCommandAsWritten) {
    // Between them the commands hold a redirection, quoted paths with spaces, characters that cmd
    // treats specially and letters outside ASCII; each must reach the command line unchanged.
    const std::string commands[] = {
        R"(echo "hi" > C:\out dir\x.txt)",
        R"(mkdir "C:\probe dir")",
        R"(explorer "C:\Program Files")",
        R"(echo "a & b ^ c 100%" "Grüße")",
    };
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        // Building the parameters as JSON escapes the quotes and backslashes, and dispatch parses
        // them back, so the action receives exactly the text of the command.
        ASSERT_TRUE(sim.dispatch("ShellAction", velto_lib::json::Json::array({command}).dump()));
        // The records pile up over the loop, so the newest is compared. For mkdir "C:\probe dir"
        // the line ends in /S /C "mkdir "C:\probe dir"", with the inner quotes untouched.
        EXPECT_EQ(sim.desk.processes().started_for_user().back(),
                  (velto_os::sim::UserStartRecord{
                      R"(C:\Windows\System32\cmd.exe)",
                      {"/S", "/C", "\"" + command + "\""},
                      R"("C:\Windows\System32\cmd.exe" /S /C ")" + command + "\"",
                      velto_os::StdStreams::inherit,
                      velto_os::UserRights::own}));
    }
    // Nothing may have gone through the ordinary spawn, which is recorded apart from the starts
    // made for the desktop user.
    EXPECT_THAT(sim.desk.processes().spawned(), IsEmpty());

    // A start that the system refuses is an InternalError, as the parameters themselves were in
    // order; InvalidParams is kept for those that do not read.
    sim.desk.processes().fail_next_start(velto_os::OsError("Access is denied.", 5));
    EXPECT_EQ(sim.dispatch("ShellAction", R"(["dir"])"),
              std::unexpected(ActionError::InternalError));
}

// Elevated with no desktop shell to take the user's rights from: nothing starts, rather than
// the command running as administrator, and the log says why.
TEST_F(ActionDispatch, ShellActionIsRefusedWhenNoDesktopShellRuns) {
    sim.desk.processes().set_desktop_shell(false);
    // The capture has to exist before the dispatch whose warning it is to hold.
    CaptureLogs logs(Level::warn);
    EXPECT_EQ(sim.dispatch("ShellAction", R"(["dir"])"),
              std::unexpected(ActionError::InternalError));
    EXPECT_THAT(sim.desk.processes().started_for_user(), IsEmpty());
    EXPECT_THAT(logs.messages("velto_lib::utils::user_program"),
                ElementsAre(R"(C:\Windows\System32\cmd.exe is not started: no desktop shell )"
                            R"(runs to take the user's rights from, and the engine's own are )"
                            R"(elevated)"));

    // The refusal is not remembered: once a shell runs, the same action starts. The count of one
    // also shows that the refused attempt left no record.
    sim.desk.processes().set_desktop_shell(true);
    ASSERT_TRUE(sim.dispatch("ShellAction", R"(["dir"])"));
    EXPECT_EQ(sim.desk.processes().started_for_user().size(), 1u);
}

TEST_F(ActionDispatch, ActionSequenceRunsNestedActionsInOrderAndStopsAtTheFirstError) {
    struct Case {
        const char* what;
        const char* params;
        services::ActionResult result;
        std::vector<KeyStroke> keys;
    };
    // An empty result stands for success. The first case shows that Noop does not look at its
    // parameters, and that the nested sequence's S falls between A and D. The case with the
    // element 5 shows that elements are checked as they are reached and not beforehand: the A
    // before it has been sent and stays sent, while the S after it is not.
    const Case cases[] = {
        {"nested sequence runs in place",
         R"([[{"action": "send_key", "params": [[0, []]]},
              {"action": "ActionSequence", "params": [[{"action": "send_key", "params": [[1, []]]}]]},
              {"action": "Noop", "params": "not a list"},
              {"action": "send_key", "params": [[2, []]]}]])",
         {},
         {dn(vk_a), up(vk_a), dn(vk_s), up(vk_s), dn(vk_d), up(vk_d)}},
        {"a copy without a slot stops it",
         R"([[{"action": "clipboard_copy"}, {"action": "send_key", "params": [[0, []]]}]])",
         std::unexpected(ActionError::InvalidParams),
         {}},
        {"pasting an empty slot does not",
         R"([[{"action": "clipboard_paste", "params": ["empty"]},
              {"action": "send_key", "params": [[0, []]]}]])",
         {},
         {dn(vk_a), up(vk_a)}},
        {"an element that is no object",
         R"([[{"action": "send_key", "params": [[0, []]]}, 5, {"action": "send_key", "params": [[1, []]]}]])",
         std::unexpected(ActionError::InvalidParams),
         {dn(vk_a), up(vk_a)}},
        {"an action name that is no text",
         R"([[{"action": 7}]])",
         std::unexpected(ActionError::InvalidParams),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sim.dispatch("ActionSequence", c.params), c.result);
        EXPECT_EQ(keys_marked_as_ours(), c.keys);
    }
}

// A key's own window action is opened by the keyboard path; inside a sequence it reaches the
// dispatcher, which opens the same window, in the sequence's order.
TEST_F(ActionDispatch, ActionSequenceOpensTheWindowsItNames) {
    // Declared before the opener, whose callable refers to it, so that it is destroyed after the
    // opener.
    std::vector<std::string> events;
    // Puts this callable in place of the window opener for the length of the test; it notes the
    // label and opens nothing.
    const services::ScopedWindowOpener opener(
        [&](std::string label) -> velto_lib::async::Task<void> {
            events.push_back("window " + label);
            co_return;
        });
    CaptureLogs logs(Level::warn);
    ASSERT_TRUE(sim.dispatch("ActionSequence", R"([[
        {"action": "send_key", "params": [[0, []]]},
        {"action": "show_preferences", "params": []},
        {"action": "show_cheat_sheet", "params": []},
        {"action": "ActionSequence", "params": [[{"action": "edit_keymap", "params": []}]]},
        {"action": "show_app_info", "params": []}]])"));
    // EditKeymap comes from the nested sequence and still stands third, so the inner list is
    // finished before the outer one goes on.
    EXPECT_THAT(events, ElementsAre("window Preferences", "window CheatSheet", "window EditKeymap",
                                    "window AppInfo"));
    EXPECT_EQ(keys_marked_as_ours(), (std::vector<KeyStroke>{dn(vk_a), up(vk_a)}));
    // An action without a handling would have logged a warning, so silence shows that all the
    // names were known.
    EXPECT_THAT(logs.messages(TARGET), IsEmpty());
}

TEST_F(ActionDispatch, NamesWithoutAHandlingSucceedAndOnlySomeSaySo) {
    // Captured from debug level up, because the placeholder's line is logged at debug and a warn
    // capture would miss it.
    CaptureLogs logs(Level::debug);
    const auto line = [](Level level, std::string text) {
        return std::make_pair(level, std::move(text));
    };
    // Names are compared exactly, case included: send_KEY is unhandled though send_key exists, and
    // so is show_app_infos, one letter longer than show_app_info. The first three names succeed
    // without a line.
    const std::pair<const char*, std::vector<std::pair<Level, std::string>>> cases[] = {
        {"Noop", {}},
        {"LayerPush", {}},
        {"LayerSwap", {}},
        {"hotstring", {line(Level::warn, "hotstring action not yet implemented on Windows")}},
        {"hidden_show_keyboard_map",
         {line(Level::debug,
               "action hidden_show_keyboard_map is a Dev-only placeholder on Windows")}},
        {"show_app_infos", {line(Level::warn, "action dispatch: unhandled action show_app_infos")}},
        {"send_KEY", {line(Level::warn, "action dispatch: unhandled action send_KEY")}},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        // Lines from the case before would otherwise count towards this one.
        logs.clear();
        EXPECT_TRUE(sim.dispatch(name, R"([["anything"]])"));
        std::vector<std::pair<Level, std::string>> seen;
        // Other modules may log during a dispatch, so only the dispatcher's own lines are
        // compared.
        for (const auto& l : logs.lines())
            if (l.target == TARGET) seen.emplace_back(l.level, l.message);
        EXPECT_EQ(seen, expected);
    }
    // The loop does not take the keys, so this one check covers all the cases.
    EXPECT_THAT(sim.take_keys(), IsEmpty());
}

TEST_F(ActionDispatch, ParametersThatDoNotReadAreInvalidAndSendNothing) {
    // The cases vary one thing at a time: a missing parameter, a wrong type, a list nested one
    // level too shallow, or a number that is negative, fractional or without a key. For send_key,
    // [[0]] lacks the modifier list and [[0, 56]] has a bare number in its place. A key that is
    // not known fails the action, unlike an unknown modifier, which is left out.
    const std::pair<const char*, const char*> cases[] = {
        {"send_key", "[]"},
        {"send_key", R"(["a"])"},
        {"send_key", "[[0]]"},
        {"send_key", "[[0, 56]]"},
        {"send_key", "[[-1, []]]"},
        {"send_key", "[[0.5, []]]"},
        {"send_key", "[[52, []]]"},
        {"send_key", "[[4099, []]]"},
        {"send_key_sequence", "[]"},
        {"send_key_sequence", "[[0, []]]"},
        {"ShellAction", "[]"},
        {"ShellAction", R"([["dir"]])"},
        {"ActionSequence", R"([{"action": "Noop"}])"},
        {"clipboard_copy", "[1]"},
        {"clipboard_cut", "[]"},
        {"clipboard_paste", "[null]"},
        {"clipboard_paste_plain", R"([["1"]])"},
        {"bind_window", R"(["x"])"},
        {"bind_window", R"(["-3"])"},
        {"activate_window", "[-1]"},
        {"activate_window", "[2.5]"},
    };
    for (const auto& [name, params] : cases) {
        SCOPED_TRACE(std::string(name) + " " + params);
        EXPECT_EQ(sim.dispatch(name, params), std::unexpected(ActionError::InvalidParams));
    }
    // Checked once at the end, since neither record is cleared in the loop: a single stroke or
    // start from any case would show here.
    EXPECT_THAT(sim.take_keys(), IsEmpty());
    EXPECT_THAT(sim.desk.processes().started_for_user(), IsEmpty());
}

}  // namespace
}  // namespace dravel_next::testing
