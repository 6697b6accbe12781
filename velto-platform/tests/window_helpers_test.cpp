// The window and process helpers of both modules, on the simulated desktop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "velto-lib/log/capture_logs.hpp"
#include "velto-platform/application/app_description.hpp"
#include "velto-platform/application/app_display_name.hpp"
#include "velto-platform/application/application_ops.hpp"
#include "velto-platform/os/sim/sim_desktop.hpp"
#include "velto-platform/window/app_windows.hpp"
#include "velto-platform/window/screen.hpp"
#include "velto-platform/window/window_ops.hpp"
#include "velto-platform/window/window_title.hpp"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using velto_lib::log::CaptureLogs;
using velto_lib::log::Level;
using velto_os::ProcessAccess;
using velto_os::WindowId;
using velto_os::sim::SimDesktop;
using velto_os::sim::SimProcess;
using velto_os::sim::SimVersionResource;
using velto_os::sim::SimWindow;
namespace window = velto_platform::window;
namespace platform = velto_platform::window::app_windows;
namespace application = velto_platform::application;

// Both bits are needed for a window to count as an application window; the list test drops one at
// a time and expects the window to be left out.
constexpr std::uint32_t APP_STYLE =
    velto_os::WINDOW_STYLE_VISIBLE | velto_os::WINDOW_STYLE_MINIMIZEBOX;
using Pairs = std::vector<velto_os::VersionTranslation>;
// The eight digits are language 0409 and character set 04b0 in hex, and must agree with the pair
// that `describe` registers.
constexpr const char* DESCRIPTION_EN = "\\StringFileInfo\\040904b0\\FileDescription";

class Helpers : public ::testing::Test {
  protected:
    // Declared before `desktop`, which is made from it. Tests change the world through `sim` and
    // hand `desktop` to the helpers as their last argument, in place of the real system.
    SimDesktop sim;
    velto_os::Desktop desktop = sim.desktop();

    // A running program; with a description, its file has a version resource that names it.
    velto_os::ProcessId program(
        const std::string& path, std::optional<std::string> description = std::nullopt,
        std::optional<ProcessAccess> max_access = ProcessAccess::query_and_read) {
        // An empty description still creates a version resource; std::nullopt leaves the file
        // without one. The two lead to different names.
        if (description) describe(path, *description);
        // Tests work with the id returned here, not with the 0 passed in. `max_access` caps the
        // rights a later open can get, and std::nullopt makes a process that cannot be opened.
        return sim.processes().add_process(SimProcess{0, {path, true}, max_access});
    }

    void describe(const std::string& path, const std::string& description) {
        // One translation pair and the one string that belongs to it. The text is stored with its
        // terminating null, which the helpers must strip again.
        sim.processes().set_version_resource(
            path,
            SimVersionResource{Pairs{{0x0409, 0x04b0}}, {{DESCRIPTION_EN, description + '\0'}}});
    }

    // Shares its name with the namespace alias above. A name in front of :: is looked up among
    // namespaces and types alone, so window::get_active_window still works inside a test. A new
    // window goes to the top of the order.
    WindowId window(velto_os::ProcessId pid, std::string title, std::uint32_t style = APP_STYLE) {
        return sim.add_window(SimWindow{.title = std::move(title), .pid = pid, .style = style});
    }
};

// --- display names

struct NameCase {
    const char* name;
    std::string path;
    // std::nullopt means no version resource at all, an empty string a resource with an empty
    // text.
    std::optional<std::string> description;
    std::string active_name;  // get_active_window and foreground_app_info
    std::string listed_name;  // list_app_windows and find_processes_by_path
};
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgramNames : public Helpers, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ProgramNames, ComeFromTheDescriptionElseTheFallbackOfEachOperation) {
    const NameCase& c = GetParam();
    const auto pid = program(c.path, c.description);
    // The focus makes this window the answer for the two operations on the active window; the list
    // and the path search find the same program without it.
    sim.focus(window(pid, "Untitled"));

    const auto active = window::get_active_window(desktop);
    ASSERT_TRUE(active.has_value()) << active.error().message;
    EXPECT_EQ(active->app.name, c.active_name);
    const auto info = platform::foreground_app_info(desktop);
    ASSERT_TRUE(info.has_value()) << info.error().message;
    EXPECT_EQ(info->app_name, c.active_name);

    const auto list = platform::list_app_windows(desktop);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].app_name, c.listed_name);
    const auto found = application::find_processes_by_path(c.path, desktop);
    ASSERT_TRUE(found.has_value()) << found.error().message;
    EXPECT_EQ(found->name, c.listed_name);
    // Each of the four operations opens the process, and each must have closed it again, also when
    // it used its fallback name.
    EXPECT_EQ(sim.processes().open_handles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramNames,
    ::testing::Values(NameCase{"described", "C:\\Apps\\code.exe", "Visual Studio Code",
                               "Visual Studio Code", "Visual Studio Code"},
                      NameCase{"empty_description", "C:\\Apps\\blank.exe", "", "", ""},
                      NameCase{"no_version_resource", "C:\\Tools\\my.exe.tool.exe", std::nullopt,
                               "my.tool", "??"},
                      NameCase{"no_file_name", "C:\\", std::nullopt, "??", "??"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Helpers, ActiveWindowCarriesTheWindowAndItsProgram) {
    const auto pid = program("C:\\Apps\\code.exe", "Visual Studio Code");
    const WindowId id = window(pid, "main.cpp - Visual Studio Code");
    sim.focus(id);

    const auto active = window::get_active_window(desktop);
    ASSERT_TRUE(active.has_value());
    // The second member of the program stays empty; the name comes from the description and the
    // path from the process.
    EXPECT_EQ(*active, (window::Window{id,
                                       "main.cpp - Visual Studio Code",
                                       {pid, "", "C:\\Apps\\code.exe", "Visual Studio Code"}}));
    const auto info = platform::foreground_app_info(desktop);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(*info, (window::AppWindowInfo{id, "main.cpp - Visual Studio Code",
                                            "Visual Studio Code", pid}));
}

TEST_F(Helpers, ActiveWindowFailures) {
    CaptureLogs logs(Level::debug);
    // Nothing has been added yet, so there is no foreground window. The same text is both logged
    // and returned.
    EXPECT_EQ(window::get_active_window(desktop).error().message, "No window is currently active.");
    EXPECT_THAT(logs.messages("dravel_next::structs::window"),
                ElementsAre("No window is currently active."));
    EXPECT_EQ(platform::foreground_app_info(desktop).error().message,
              "No window is currently active.");

    // Reading the module path needs more than the query right.
    sim.focus(window(program("C:\\Apps\\guarded.exe", "Guarded", ProcessAccess::query), "x"));
    // The file does have a description, so this failure comes from opening the process, and no
    // fallback name hides it.
    EXPECT_EQ(window::get_active_window(desktop).error().message, "Failed to open process");
    EXPECT_EQ(platform::foreground_app_info(desktop).error().message, "Failed to open process");
}

TEST_F(Helpers, MissingDescriptionIsWarnedBeforeTheExeNameIsUsed) {
    sim.focus(window(program("C:\\Tools\\tool.exe"), "x"));
    // Starts after the setup and keeps warnings and above, so the comparison below sees just the
    // messages of this one call.
    CaptureLogs logs(Level::warn);
    ASSERT_TRUE(window::get_active_window(desktop).has_value());
    EXPECT_THAT(logs.messages("dravel_next::structs::window"),
                ElementsAre("get app desc name fail, going to use app exe name"));
    EXPECT_THAT(logs.messages("dravel_next::structs::application"), IsEmpty())
        << "a file without a version resource fails at its size, silently";
}

// --- the window list

TEST_F(Helpers, ListHoldsApplicationWindowsOnlyInZOrder) {
    const auto code = program("C:\\Apps\\code.exe", "Code");
    // Cannot be opened at all. The next one can be opened, but its path is marked as invalid
    // Unicode.
    const auto guarded = program("C:\\Apps\\guarded.exe", "Guarded", std::nullopt);
    const auto odd = sim.processes().add_process(SimProcess{0, {"C:\\Apps\\\uFFFD.exe", false}});
    const WindowId first = window(code, "one");
    // Four windows, each with one reason to be left out: a popup, a child, one that is not visible
    // and one without a minimize box.
    window(code, "popup", APP_STYLE | velto_os::WINDOW_STYLE_POPUP);
    window(code, "child", APP_STYLE | velto_os::WINDOW_STYLE_CHILD);
    window(code, "hidden", velto_os::WINDOW_STYLE_MINIMIZEBOX);
    window(code, "dialog", velto_os::WINDOW_STYLE_VISIBLE);
    const WindowId locked = window(guarded, "locked");
    const WindowId unnamed = window(odd, "odd");
    const WindowId minimized = window(code, "two");
    // Minimising neither removes the window from the list nor moves it from the top, as the
    // expected order shows.
    sim.windows().show(minimized, velto_os::ShowCommand::minimize);

    // Newest first. A window whose program cannot be read stays in the list, but with an empty
    // name and pid 0.
    EXPECT_THAT(platform::list_app_windows(desktop),
                ElementsAre(window::AppWindowInfo{minimized, "two", "Code", code},
                            window::AppWindowInfo{unnamed, "odd", "", 0},
                            window::AppWindowInfo{locked, "locked", "", 0},
                            window::AppWindowInfo{first, "one", "Code", code}));
    // The same filter applies here: of the six windows of this process, the two application
    // windows remain.
    EXPECT_THAT(window::windows_of_process(code, desktop), ElementsAre(minimized, first));
}

// --- processes

TEST_F(Helpers, ProcessByPathMatchesTheExactPathOfAReadableProcess) {
    program("C:\\Apps\\Code.exe", "Code", ProcessAccess::query_limited);        // path unreadable
    sim.processes().add_process(SimProcess{0, {"C:\\Apps\\Code.exe", false}});  // not valid UTF-16
    // Two readable processes share the path and the earlier one is the answer. The two unreadable
    // ones before it are passed over and do not end the search.
    const auto first = program("C:\\Apps\\Code.exe", "Code");
    program("C:\\Apps\\Code.exe", "Code");

    const auto found = application::find_processes_by_path("C:\\Apps\\Code.exe", desktop);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, (application::Application{first, "", "C:\\Apps\\Code.exe", "Code"}));

    // The comparison is exact, so a path that differs in case finds nothing.
    const auto other_case = application::find_processes_by_path("c:\\apps\\code.exe", desktop);
    ASSERT_FALSE(other_case.has_value());
    // With no match the caller gets the error that ended the walk over the processes.
    EXPECT_EQ(other_case.error().message, "There are no more files.");
    // Covers both searches, the one that found something and the one that went through the whole
    // list.
    EXPECT_EQ(sim.processes().open_handles(), 0u);
}

// --- activation

TEST_F(Helpers, EngineActivationRestoresMinimisedWindowsAndOtherwiseTakesTheForeground) {
    const auto pid = program("C:\\Apps\\code.exe", "Code");
    const WindowId back = window(pid, "back");
    const WindowId front = window(pid, "front");
    const WindowId minimized = window(pid, "min");
    // The last window added is on top, so `front` has to be focused explicitly; the third window
    // is then minimised from behind it.
    sim.focus(front);
    sim.windows().show(minimized, velto_os::ShowCommand::minimize);
    // The operations are given a window with just its id and pid, which shows that they need
    // neither title nor program name.
    const auto as_window = [&](WindowId id) { return window::Window{id, "", {pid, "", "", ""}}; };

    CaptureLogs logs(Level::debug);
    // First of three paths: the window is in front already, so nothing is sent to the system.
    window::activate_window(as_window(front), desktop);
    EXPECT_THAT(sim.system_inputs(), IsEmpty()) << "already in front";

    // Second path: a minimised window is restored, and the restore alone brings it to the front.
    window::activate_window(as_window(minimized), desktop);
    EXPECT_FALSE(sim.windows().is_minimized(minimized));
    EXPECT_EQ(sim.windows().foreground_window(), minimized);
    EXPECT_THAT(sim.system_inputs(), IsEmpty()) << "a restore needs no input";

    // Third path: neither minimised nor in front, so the foreground has to be requested, and one
    // mouse input goes to the system along with that.
    window::activate_window(as_window(back), desktop);
    EXPECT_EQ(sim.windows().foreground_window(), back);
    EXPECT_EQ(sim.windows().top_level_windows().front(), back);
    ASSERT_EQ(sim.system_inputs().size(), 1u);
    EXPECT_EQ(sim.system_inputs()[0].kind, velto_os::sim::SystemInput::Kind::mouse);
    // One message from the first call, two from the second and two from the third; the differing
    // second message tells which path was taken.
    EXPECT_THAT(logs.messages("dravel_next::structs::window"),
                ElementsAre("activate_window 0", "activate_window 0", "is_window_minimized",
                            "activate_window 0", "activate_window focus window -> true"));

    // Once `back` is minimised the foreground falls to the next window, the one restored above.
    window::minimize_window(as_window(back), desktop);
    EXPECT_TRUE(sim.windows().is_minimized(back));
    EXPECT_FALSE(window::is_window_active(back, desktop));
    EXPECT_TRUE(window::is_window_active(minimized, desktop));
}

TEST_F(Helpers, PlatformActivationByIdReportsWindowsThatCannotBeActivated) {
    const auto pid = program("C:\\Apps\\code.exe", "Code");
    const WindowId minimized = window(pid, "min");
    const WindowId other = window(pid, "other");
    sim.windows().show(minimized, velto_os::ShowCommand::minimize);

    // Restoring is enough to count as activated. This call also puts the window in front, which
    // the last check of this test relies on.
    EXPECT_EQ(platform::activate_window_by_id(minimized, desktop), true);
    EXPECT_EQ(sim.windows().foreground_window(), minimized);
    // The message shows the id in decimal: 0x1234 is 4660.
    EXPECT_EQ(platform::activate_window_by_id(0x1234, desktop).error().message,
              "Window 4660 not found or could not be activated");
    sim.refuse_foreground(true);
    // A refused request gives the same text as an unknown id, so a caller cannot tell the two
    // apart by it.
    EXPECT_EQ(platform::activate_window_by_id(other, desktop).error().message,
              fmt::format("Window {} not found or could not be activated", other));
    // True in spite of the refusal, since a window already in front needs no request.
    EXPECT_TRUE(platform::activate_window(minimized, desktop)) << "already in front";
}

struct AppWindowCase {
    const char* name;
    std::string query;
    std::string activated_title;  // empty: the answer is an error
};
void PrintTo(const AppWindowCase& c, std::ostream* os) {
    *os << c.name;
}

// Joins the simulated desktop of `Helpers` with the case parameter.
class ActivateAppWindow : public Helpers, public ::testing::WithParamInterface<AppWindowCase> {};

TEST_P(ActivateAppWindow, FindsByNameThenPartOfTheNameThenTitleInAnyCase) {
    const AppWindowCase& c = GetParam();
    // Three of the four program names contain "code" and one equals it, so a query for that word
    // has to choose. The fourth program is in front at the start.
    window(program("C:\\Apps\\code.exe", "Visual Studio Code"), "main.cpp");
    window(program("C:\\Apps\\helper.exe", "Code Helper"), "helper");
    window(program("C:\\Apps\\vscode.exe", "Code"), "exact");
    const WindowId notes = window(program("C:\\Windows\\notepad.exe", "Notepad"), "notes.txt");
    sim.focus(notes);

    const auto answer = platform::activate_app_window(c.query, desktop);
    if (c.activated_title.empty()) {
        EXPECT_EQ(answer.error().message, fmt::format("No window found matching '{}'", c.query));
        // A query without a match must leave the foreground as it was.
        EXPECT_EQ(sim.windows().foreground_window(), notes);
        return;
    }
    EXPECT_EQ(answer, true);
    // Compared by title, since the ids are given out during the test.
    EXPECT_EQ(sim.windows().title(sim.windows().foreground_window()), c.activated_title);
}

// "MAIN.CPP" is part of no program name, so the search falls through to the titles. "CODE" is in
// three names, and the one that equals it apart from case wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, ActivateAppWindow,
    ::testing::Values(AppWindowCase{"equal_name_wins_over_containing", "CODE", "exact"},
                      AppWindowCase{"part_of_the_name", "studio", "main.cpp"},
                      AppWindowCase{"part_of_the_title", "MAIN.CPP", "main.cpp"},
                      AppWindowCase{"front_program_already", "notepad", "notes.txt"},
                      AppWindowCase{"no_match", "Paint", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Helpers, AppWindowOfTheFrontProgramIsNotActivatedAgain) {
    const auto notepad = program("C:\\Windows\\notepad.exe", "Notepad");
    const WindowId front = window(notepad, "a.txt");
    sim.focus(front);
    const WindowId minimized = window(notepad, "b.txt");  // first in the list now
    // Leaves the program with two windows: a minimised one and, after the next line, the one in
    // front.
    sim.windows().show(minimized, velto_os::ShowCommand::minimize);
    sim.focus(front);

    EXPECT_EQ(platform::activate_app_window("NotePad", desktop), true);
    // The query matches the program in front, so the call succeeds without touching the program's
    // other window.
    EXPECT_TRUE(sim.windows().is_minimized(minimized));

    sim.refuse_foreground(true);
    // This text matches no program name, so the window is found by title, and restoring it works
    // even while focus requests are refused.
    EXPECT_EQ(platform::activate_app_window("b.txt", desktop), true)
        << "a restore is no focus request";
    // Puts a third program in front, so that a.txt can be reached only by asking for the
    // foreground. The simulated focus itself is not subject to the refusal.
    sim.focus(window(program("C:\\Apps\\x.exe", "X"), "x"));
    // A value of false, not an error: errors are kept for queries that match nothing.
    EXPECT_EQ(platform::activate_app_window("a.txt", desktop), false) << "found but refused";
}

// --- rectangles

TEST_F(Helpers, WindowRectangle) {
    const WindowId id = window(program("C:\\Apps\\a.exe"), "a");
    // Given as edges: left, top, right, bottom. The width is 1912 - (-8) = 1920 and the height
    // 1090 - 10 = 1080; a negative left edge must be kept.
    sim.set_rect(id, {-8, 10, 1912, 1090});
    EXPECT_EQ(window::get_window_rect(id, desktop), (window::Rect{-8, 10, 1920, 1080}));
    EXPECT_EQ(window::get_window_rect(0x999, desktop).error().message, "Get window rect fail");
}

TEST_F(Helpers, ScreenRectangleIsTheWholeMonitor) {
    // The second rectangle is 40 rows shorter; the answer must be the first, with its full height
    // of 1440.
    const auto monitor = sim.add_monitor({{0, 0, 2560, 1440}, {0, 0, 2560, 1400}, true});
    CaptureLogs logs(Level::debug);
    EXPECT_EQ(window::get_screen_rect_by_id(monitor, desktop), (window::Rect{0, 0, 2560, 1440}));
    // The ids 0 and -1 are turned down without a message, which the empty log below confirms.
    EXPECT_EQ(window::get_screen_rect_by_id(0, desktop), std::nullopt);
    EXPECT_EQ(window::get_screen_rect_by_id(static_cast<velto_os::MonitorId>(-1), desktop),
              std::nullopt);
    EXPECT_THAT(logs.messages(), IsEmpty());
    // Any other unknown id also gives no rectangle, but leaves a message with the id in decimal:
    // 0x4242 is 16962.
    EXPECT_EQ(window::get_screen_rect_by_id(0x4242, desktop), std::nullopt);
    EXPECT_THAT(logs.messages("dravel_next::structs::screen"),
                ElementsAre("get_screen_rect_by_id: GetMonitorInfoW failed for hmonitor 16962"));
}

// --- version resources

TEST_F(Helpers, DescriptionOfTheFirstTranslationThatHasOne) {
    // The first pair has no string, the second has one and the third would too. The search must go
    // on after the first and stop at the second. The length 7 keeps both nulls in the stored text,
    // and neither may show up in the result.
    sim.processes().set_version_resource(
        "C:\\Apps\\a.exe",
        SimVersionResource{
            Pairs{{0x0804, 0x04b0}, {0x0409, 0x04e4}, {0x0409, 0x04b0}},
            {{"\\StringFileInfo\\040904e4\\FileDescription", std::string("Alpha\0\0", 7)},
             {DESCRIPTION_EN, "Later"}}});
    CaptureLogs logs(Level::debug);
    EXPECT_EQ(application::app_description_name("C:\\Apps\\a.exe", desktop), "Alpha");
    // Two language lines, not three: the last pair is not looked at.
    EXPECT_THAT(logs.messages("dravel_next::structs::application"),
                ElementsAre("language: 0804, charset: 04b0", "language: 0409, charset: 04e4",
                            "app desc -> Alpha"));
    // Empties the record so that the count below belongs to the second function alone.
    logs.clear();
    // A second function with the same result, logging the same number of messages under a target
    // of its own.
    EXPECT_EQ(application::app_display_name::app_description_name("C:\\Apps\\a.exe", desktop),
              "Alpha");
    EXPECT_EQ(logs.messages("velto_platform::application::windows").size(), 3u);
}

struct DescriptionFailure {
    const char* name;
    // std::nullopt leaves the file without any version resource.
    std::optional<SimVersionResource> resource;
    std::string error;
    // Messages at info level and above; the debug lines for each language are filtered out by the
    // capture.
    std::vector<std::string> logged;
};
void PrintTo(const DescriptionFailure& c, std::ostream* os) {
    *os << c.name;
}

class DescriptionFailures : public Helpers,
                            public ::testing::WithParamInterface<DescriptionFailure> {};

TEST_P(DescriptionFailures, GiveTheirTexts) {
    const DescriptionFailure& c = GetParam();
    // Without a resource nothing is registered, and the lookup fails at its first step, the size.
    if (c.resource) sim.processes().set_version_resource("C:\\Apps\\a.exe", *c.resource);
    CaptureLogs logs(Level::info);
    EXPECT_EQ(application::app_description_name("C:\\Apps\\a.exe", desktop).error().message,
              c.error);
    EXPECT_EQ(logs.messages("dravel_next::structs::application"), c.logged);
}

// A failed size query returns its code and logs nothing, while the other failures also log. The
// last three end in one text: no list, an empty list, and a pair that has a different string. In
// the first two of these a description is stored, but with no pair naming its language it is not
// looked for.
INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptionFailures,
    ::testing::Values(
        DescriptionFailure{
            "no_resource", std::nullopt, "GetFileVersionInfoSizeW fail code: 1813", {}},
        DescriptionFailure{"unreadable",
                           SimVersionResource{Pairs{}, {}, false},
                           "Failed to get file version info",
                           {"Failed to get file version info, err -> Access is denied."}},
        DescriptionFailure{"no_translation_list",
                           SimVersionResource{std::nullopt, {{DESCRIPTION_EN, "A"}}},
                           "Failed to get app description name",
                           {"Failed to get app description name"}},
        DescriptionFailure{"empty_translation_list",
                           SimVersionResource{Pairs{}, {{DESCRIPTION_EN, "A"}}},
                           "Failed to get app description name",
                           {"Failed to get app description name"}},
        DescriptionFailure{"no_description_for_the_pair",
                           SimVersionResource{Pairs{{0x0409, 0x04b0}},
                                              {{"\\StringFileInfo\\040904b0\\ProductName", "A"}}},
                           "Failed to get app description name",
                           {"Failed to get app description name"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExeName, IsTheLastPathComponentWithoutExe) {
    // Both kinds of slash separate components, and a slash at the end is ignored. Each ".exe" is
    // removed, not just the last, so a.exe.b.exe gives a.b. A root, a bare drive, ".." and an
    // empty path have no name to give.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"C:\\Program Files\\App\\App.exe", "App"},
        {"C:/tools/run.exe", "run"},
        {"C:\\x\\a.exe.b.exe", "a.b"},
        {"C:\\x\\APP.EXE", "APP.EXE"},  // the removal is case-sensitive
        {"C:\\x\\dir\\", "dir"},
        {"plain", "plain"},
        {"C:\\", std::nullopt},
        {"C:", std::nullopt},
        {"C:\\x\\..", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        // Compares optionals, so std::nullopt matches only a missing name and not an empty one.
        EXPECT_EQ(application::exe_name_of(path), expected);
    }
}

}  // namespace
