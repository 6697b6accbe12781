#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sim_ui.hpp"
#include "velto-lib/log/capture_logs.hpp"
#include "velto/utils/log_text.hpp"
#include "velto/vl_host/commands.hpp"
#include "velto/vl_host/permissions.hpp"
#include "velto/vl_host/placement.hpp"

namespace velto::test {
namespace {

using ::testing::ElementsAre;
using velto_lib::log::Level;
using vl_host::CommandResult;

// A simulated program whose engine records each request in `sent` and gives a fixed answer.
// `commands` is the last member, so it is destroyed before the list and the mutex its sender uses,
// and before the router and windows of the base.
struct CommandUi : SimUi {
    CommandUi()
        : commands(runtime, windows, init_data, router,
                   [this](VlRequest r) -> velto_lib::async::Task<VlResponse> {
                       {
                           // The sender may run on a worker of the runtime while the test's thread
                           // looks at `sent`.
                           std::lock_guard lock(sent_mutex);
                           sent.push_back(r);
                       }
                       VlResponse answer = velto_lib::socket::new_response(velto_lib::socket::OK);
                       answer.data = Json{{"from", "engine"}};
                       co_return answer;
                   }) {
        // Set in the body, once `commands` is built, so that no call can arrive before there is
        // something to take it.
        host.set_command_handler([this](vl_host::CommandCall c, vl_host::CommandReply reply) {
            commands.invoke_handler(std::move(c), std::move(reply));
        });
    }
    // Calls as the page of the window `label` and blocks until the reply. This label is the
    // caller, which the permission check goes by; a "label" key inside `args` names the window to
    // act on, and the two may differ.
    CommandResult call(std::string label, std::string command, Json args) {
        auto f = host.call_command(std::move(label), std::move(command), std::move(args));
        return get_within(f);
    }
    // Opens the window through the router, so a dialog gets its number here: the first Alert
    // becomes "Alert-0". A failed assertion leaves only this helper, and the calling test runs on.
    void open(std::string_view window) {
        ASSERT_EQ(route(request(RequestMethod::put, "/vlb/window/activate",
                                Json{{"window", std::string(window)}}))
                      .code,
                  0u);
    }

    std::mutex sent_mutex;
    std::vector<VlRequest> sent;
    vl_host::PageCommands commands;
};

TEST(Placement, PhysicalLength) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Halves round away from zero: 100.5 gives 101 and -100.5 gives -101, while 0.49 gives 0.
    // Converting NaN or an out-of-range double to an integer is undefined in C++, so NaN in either
    // factor must come out as 0, and 1e12 must stop at the largest 32-bit value.
    const struct {
        double logical, scale;
        std::int32_t physical;
    } cases[] = {
        {300, 1.5, 450},
        {120, 1.5, 180},
        {100.5, 1, 101},
        {-100.5, 1, -101},
        {10, 1, 10},
        {0.49, 1, 0},
        {nan, 1, 0},
        {1, nan, 0},
        {1e12, 1, 2147483647},
        {-1e12, 1, -2147483648},
        {INFINITY, 1, 2147483647},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vl_host::physical_length(c.logical, c.scale), c.physical)
            << c.logical << " x " << c.scale;
}

TEST(Permissions, WhoMayCallWhat) {
    // The dialogs are granted with their number on, and CommandPad is granted although it does not
    // parse as a built-in window.
    for (const auto label :
         {"Preferences", "Hud", "Toast", "CommandPad", "Alert-3", "AlertWelcome-0"})
        EXPECT_TRUE(vl_host::command_allowed(label, "socket_request")) << label;
    // Three separate reasons to refuse: an unknown window, a known window in the wrong case, and
    // an unknown command from a known window.
    EXPECT_FALSE(vl_host::command_allowed("Stranger", "socket_request"));
    EXPECT_FALSE(vl_host::command_allowed("preferences", "frontend_log"));
    EXPECT_FALSE(vl_host::command_allowed("Hud", "eval"));
}

TEST(PageCommands, ArgumentsOfTheWrongShapeNeverReachABody) {
    CommandUi ui;
    ui.open("Hud");
    // Kept to compare at the end: a resize that ran in spite of its bad argument would change it.
    const std::int32_t width = ui.host.window("Hud")->physical_width;
    // The text names the argument at fault: set_window_size has a good width, so `height` is
    // named. A number given as the string "300" is not converted. The socket_request row lacks
    // data and headers as well, yet the text names `method`.
    const struct {
        std::string command;
        Json args;
        std::string error;
    } cases[] = {
        {"show_window_no_activate", Json::object(),
         "invalid args `label` for command `show_window_no_activate`: missing required key label"},
        {"hud_set_size_no_flash", Json{{"label", "Hud"}, {"width", "300"}, {"height", 1}},
         "invalid args `width` for command `hud_set_size_no_flash`: invalid type, expected a "
         "number"},
        {"frontend_log", Json{{"level", "info"}, {"tag", 1}, {"msg", "m"}},
         "invalid args `tag` for command `frontend_log`: invalid type, expected a string"},
        {"socket_request", Json{{"request", {{"path", "/vlb/health-check"}}}},
         "invalid args `request` for command `socket_request`: missing field `method`"},
        {"eval", Json::object(), "Command eval not allowed by ACL"},
        {"set_window_closable", Json{{"label", "Hud"}, {"closable", "no"}},
         "invalid args `closable` for command `set_window_closable`: invalid type, expected a "
         "boolean"},
        {"set_window_size", Json{{"label", "Hud"}, {"width", 10}},
         "invalid args `height` for command `set_window_size`: missing required key height"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const CommandResult r = ui.call("Hud", c.command, c.args);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
    }
    EXPECT_EQ(ui.host.window("Hud")->physical_width, width);
}

TEST(PageCommands, CallsFromWindowsOutsideThePermissionSetAreRefused) {
    // The window asked about is a permitted one; the caller's label alone is out of place here.
    CommandUi ui;
    const CommandResult r =
        ui.call("Intruder", "get_window_init_data", Json{{"label", "Preferences"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Command get_window_init_data not allowed by ACL");
}

TEST(PageCommands, SocketRequestGoesToTheEngineOrTheRouterByPrefix) {
    CommandUi ui;
    // The choice goes by the bare prefix "/vle" with no slash needed after it, so "/vlex" goes to
    // the engine too. A path the router does not know still makes a successful command: the 404 is
    // in the answer's body.
    const struct {
        std::string path;
        bool engine;
        std::uint64_t code;
    } cases[] = {
        {"/vle/config/raw", true, 0},    {"/vlex", true, 0},
        {"/vlb/health-check", false, 0}, {"/vlf/layer/changed", false, 404},
        {"/vlb/test-0", false, 404},     {"/vl", false, 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Read without the lock: the previous call has been answered and the next one is not yet
        // made, so no sender is writing.
        const std::size_t before = ui.sent.size();
        const CommandResult r =
            ui.call("Preferences", "socket_request",
                    Json{{"request",
                          {{"path", c.path}, {"method", "GET"}, {"data", {}}, {"headers", {}}}}});
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ((*r)["code"], c.code);
        std::vector<std::string> keys;
        // The keys are compared in order, so the answer must be built, and its JSON type must keep
        // its members, in this order.
        for (const auto& [k, v] : r->items()) keys.push_back(k);
        EXPECT_THAT(keys, ElementsAre("code", "kind", "headers", "data"));
        std::lock_guard lock(ui.sent_mutex);
        EXPECT_EQ(ui.sent.size() - before, c.engine ? 1u : 0u);
    }
}

// The engine's answer to a page, from a task that owns what it uses.
velto_lib::async::Task<VlResponse> engine_echo(std::shared_ptr<std::atomic<int>> sent,
                                               VlRequest r) {
    // The parameters are taken by value and live in the coroutine's frame, so the count can be
    // raised even after the commands that started the task have been destroyed.
    ++*sent;
    VlResponse answer = velto_lib::socket::new_response(velto_lib::socket::OK);
    answer.data = Json{{"echo", r.path}};
    co_return answer;
}

// Page commands with a router of their own, as the program's parts have them, going while the
// runtime's workers are busy: a page's request handed on just before may first run after them.
struct EndingCommands {
    EndingCommands() {
        // The handler holds a bare pointer, so no page call may be made once `commands` is reset.
        // The tests below make their call first and reset afterwards.
        ui.host.set_command_handler(
            [c = commands.get()](vl_host::CommandCall call, vl_host::CommandReply reply) {
                c->invoke_handler(std::move(call), std::move(reply));
            });
    }
    // Every worker of the runtime is busy until `free_workers`.
    void busy_workers() {
        // Two tasks are enough only while the runtime has no more than two workers; with a third,
        // a page's request would run at once. The future and the counter are passed as parameters
        // because captures would die with the temporary lambda, before the coroutine is done with
        // them.
        for (int i = 0; i < 2; ++i)
            ui.runtime.spawn("test",
                             [](std::shared_future<void> until,
                                std::atomic<int>& count) -> velto_lib::async::Task<void> {
                                 // Counted before the wait, which blocks the thread and does not
                                 // suspend the coroutine. A count of 2 therefore means two
                                 // different workers are held.
                                 ++count;
                                 until.wait();
                                 co_return;
                             }(freed, busy));
        (void)wait_until([this] { return busy.load() >= 2; });
        ASSERT_EQ(busy.load(), 2) << "the runtime's workers never got busy";
    }
    // May be called once for each fixture: a second set_value on the same promise throws.
    void free_workers() { workers.set_value(); }
    // A page's request, once the host's loop has handed it on (it runs what was posted after).
    std::future<CommandResult> ask(std::string path, std::string method,
                                   Json data = Json::object()) {
        auto answer = ui.host.call_command("Preferences", "socket_request",
                                           Json{{"request",
                                                 {{"path", path},
                                                  {"method", method},
                                                  {"data", data},
                                                  {"headers", Json::object()}}}});
        // The marker is posted after the call, so once it has run the handler has run too. Without
        // this wait a test could reset `commands` while the host's loop had yet to call through
        // the bare pointer.
        std::promise<void> handled;
        auto done = handled.get_future();
        EXPECT_TRUE(ui.host.post([&handled] { handled.set_value(); }));
        EXPECT_EQ(done.wait_for(WAIT_LIMIT), std::future_status::ready)
            << "the call was not handed on";
        return answer;
    }

    SimUi ui;  // first: it goes last
    // Shared, so that the sender and its running tasks keep the count alive by themselves.
    std::shared_ptr<std::atomic<int>> sent = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<request_handler::Router> router =
        std::make_unique<request_handler::Router>(ui.windows, ui.init_data, ui.env, ui.exit);
    // Built from `*router`, so it is declared after the router and must be reset before it.
    std::unique_ptr<vl_host::PageCommands> commands = std::make_unique<vl_host::PageCommands>(
        ui.runtime, ui.windows, ui.init_data, *router,
        [s = sent](VlRequest r) { return engine_echo(s, std::move(r)); });
    // When a test returns early without freeing the workers, the destruction of this promise does
    // it: an abandoned state also ends wait(), which does not throw. As `ui` goes last, its
    // runtime is not left with blocked workers.
    std::promise<void> workers;
    std::shared_future<void> freed = workers.get_future().share();
    std::atomic<int> busy{0};
};

// A page's request may wait for a worker while the program ends, and first run once the commands
// have gone with the router and the rest of the program's parts: it touches nothing of them then.
// The engine's answer still reaches the page; one for the router is refused.
TEST(PageCommands, ARequestFirstRunAfterTheCommandsHaveGoneTouchesNothingOfThem) {
    // The first path needs only the sender, which the waiting request can own, so the engine is
    // still asked once. The second needs the router, which is gone by then, so it gets a 500 and
    // the engine is not asked.
    const struct {
        std::string path;
        std::uint64_t code;
        Json data;
        int sent;
    } cases[] = {
        {"/vle/config/raw", 0, Json{{"echo", "/vle/config/raw"}}, 1},
        {"/vlb/health-check", 500, Json{{"error", "the program is ending"}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EndingCommands f;
        // The order makes the case: with the workers held the request can only queue, and it first
        // runs after both resets. The reset of the commands must not wait for a request that has
        // not begun, or it would hang here, since the workers are freed after it.
        f.busy_workers();
        auto answer = f.ask(c.path, "GET");
        f.commands.reset();
        f.router.reset();
        f.free_workers();
        const CommandResult r = get_within(answer);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ((*r)["code"], c.code);
        EXPECT_EQ((*r)["data"], c.data);
        EXPECT_EQ(f.sent->load(), c.sent);
    }
}

// The commands' end waits for a page's request to the router in flight, which uses what goes
// after them; its answer still reaches the page.
TEST(PageCommands, TheirEndWaitsForAPagesRequestToTheRouterInFlight) {
    velto_lib::log::CaptureLogs logs(Level::debug);
    EndingCommands f;
    // The workers are held until the host's loop is blocked as well. If they were free now, the
    // request could pass through the loop and be answered before there was anything to wait for.
    f.busy_workers();
    auto answer = f.ask("/vlb/window/minimize", "PUT", Json{{"window", "Preferences"}});
    // The host's loop is busy too: the request waits for it, in the router, to make its window.
    std::promise<void> loop_free;
    // `loop_free` is declared after the fixture, so an early return destroys it first, which
    // releases the loop before the fixture ends.
    ASSERT_TRUE(f.ui.host.post([until = loop_free.get_future().share()] { until.wait(); }));
    f.free_workers();
    const auto seen = [&](std::string_view target, std::string_view line) {
        const auto lines = logs.messages(target);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    // This line shows that the request is inside the router. If the reset came earlier, the
    // request would be refused as in the test before.
    ASSERT_TRUE(wait_until([&] {
        return seen("velto::request_handler::ui::window", "get_window_from_request 2");
    })) << "the page's request never reached the router";
    std::atomic<bool> ended{false};
    // Ends the commands on a second thread because the reset is expected to block until the loop
    // is free, and it is this thread that frees it.
    std::thread ending([&] {
        f.commands.reset();
        ended = true;
    });
    const auto waiting = [&] {
        return seen("velto::vl_host::commands",
                    "the commands end once the pages' requests in flight have returned");
    };
    // Waiting for either outcome makes a wrong early end fail at once and not at the time limit;
    // the second look at waiting() then tells which of the two it was.
    const bool waits = wait_until([&] { return waiting() || ended.load(); }) && waiting();
    // Read before the loop is freed, since afterwards the commands may rightly end at any moment.
    const bool ended_first = ended.load();
    loop_free.set_value();
    // The thread is joined before any further check: an assertion that returned with it still
    // running would end the whole process.
    ending.join();
    EXPECT_TRUE(waits) << "the commands' end never waited for the page's request";
    EXPECT_FALSE(ended_first) << "the commands ended while a page's request was in the router";
    const CommandResult r = get_within(answer);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ((*r)["code"], 0u);
}

TEST(PageCommands, LongRequestsAreLoggedCutAt200Characters) {
    CommandUi ui;
    velto_lib::log::CaptureLogs logs(Level::debug);
    // The data alone is longer than the limit, so the request's text is cut whatever else it
    // holds.
    const std::string long_text(300, 'x');
    (void)ui.call("Preferences", "socket_request",
                  Json{{"request",
                        {{"path", "/vlb/health-check"},
                         {"method", "GET"},
                         {"data", {{"t", long_text}}},
                         {"headers", {}}}}});
    const auto lines = logs.messages("velto::vl_host::commands");
    ASSERT_FALSE(lines.empty());
    const std::string prefix = "SocketRequest invoked -> ";
    ASSERT_TRUE(lines[0].starts_with(prefix));
    // The limit applies to the request's text, so the whole line is longer than 200 by the length
    // of the prefix.
    EXPECT_EQ(lines[0].size() - prefix.size(), 200u);
    // Three letters of two bytes each: two characters are four bytes, where a cut by bytes would
    // keep just the first letter.
    EXPECT_EQ(utils::cut_chars("\xc3\xa4\xc3\xb6\xc3\xbc", 2), "\xc3\xa4\xc3\xb6")
        << "characters, not bytes";
}

TEST(PageCommands, FrontendLogLevels) {
    CommandUi ui;
    // Levels match by exact lower case. Another text, such as "WARN", "trace" or an empty one, is
    // not refused but logged at debug.
    const struct {
        std::string level;
        Level expected;
    } cases[] = {{"error", Level::error}, {"warn", Level::warn},   {"info", Level::info},
                 {"WARN", Level::debug},  {"trace", Level::debug}, {"", Level::debug}};
    for (const auto& c : cases) {
        // A fresh capture for each round: the message is the same each time, so the search would
        // otherwise find an earlier round's line with its level.
        velto_lib::log::CaptureLogs logs(Level::trace);
        const CommandResult r =
            ui.call("Hud", "frontend_log", Json{{"level", c.level}, {"tag", "hud"}, {"msg", "m"}});
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->is_null());
        const auto lines = logs.lines();
        const auto it = std::find_if(lines.begin(), lines.end(),
                                     [](const auto& l) { return l.message == "[fe:hud] m"; });
        ASSERT_NE(it, lines.end()) << c.level;
        EXPECT_EQ(it->level, c.expected) << c.level;
    }
}

TEST(PageCommands, WindowInitDataIsHandedOutOnce) {
    CommandUi ui;
    const Json data{{"window", "Preferences"}, {"data", {{"a", 1}}}};
    ASSERT_EQ(ui.route(request(RequestMethod::put, "/vlb/window/activate", data)).code, 0u);
    // The page gets the whole body of the activate request, the window's name included. The second
    // call is no error: it succeeds with JSON null.
    EXPECT_EQ(ui.call("Preferences", "get_window_init_data", Json{{"label", "Preferences"}}), data);
    EXPECT_EQ(ui.call("Preferences", "get_window_init_data", Json{{"label", "Preferences"}}),
              Json(nullptr));
}

TEST(PageCommands, OverlayPlacement) {
    CommandUi ui;
    ui.open("Hud");
    // Hidden first, so that the window's being visible below can only come from the command.
    ASSERT_TRUE(ui.host.hide("Hud"));
    EXPECT_TRUE(ui.call("Hud", "show_window_no_activate", Json{{"label", "Hud"}}));
    EXPECT_TRUE(ui.host.window("Hud")->visible);
    EXPECT_TRUE(ui.host.window("Hud")->topmost);
    EXPECT_TRUE(ui.call("Hud", "hide_window_no_activate", Json{{"label", "Hud"}}));
    EXPECT_FALSE(ui.host.window("Hud")->visible);

    // The command takes logical sizes and the window keeps physical ones: 300 x 1.5 = 450 and 120
    // x 1.5 = 180.
    ui.host.set_scale_factor(1.5);
    EXPECT_TRUE(ui.call("Hud", "hud_set_size_no_flash",
                        Json{{"label", "Hud"}, {"width", 300}, {"height", 120}}));
    EXPECT_EQ(ui.host.window("Hud")->physical_width, 450);
    EXPECT_EQ(ui.host.window("Hud")->physical_height, 180);

    const struct {
        std::string command;
        std::string error;
    } missing[] = {
        {"show_window_no_activate", "show_window_no_activate: window not found: Nope"},
        {"hide_window_no_activate", "hide_window_no_activate: window not found: Nope"},
        {"hud_set_size_no_flash", "hud_set_size_no_flash: window not found: Nope"},
    };
    // One set of arguments serves all three commands. Show and hide take no size and let the extra
    // keys pass, so the failure is the missing window and not the arguments.
    for (const auto& c : missing) {
        const CommandResult r =
            ui.call("Hud", c.command, Json{{"label", "Nope"}, {"width", 1}, {"height", 1}});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
    }
}

// The shell's window operations go by the window operations of the access list.
TEST(Permissions, WindowOperationsAreGrantedAsTheShellsWindowOperations) {
    // The name is rewritten to the form in which the access list has it, and a refusal shows that
    // form as well: close_window is refused as "plugin:window|close".
    EXPECT_EQ(vl_host::command_key("set_window_position"), "plugin:window|set_position");
    EXPECT_EQ(vl_host::command_key("window_current_monitor"), "plugin:window|current_monitor");
    // Goes through the whole table, so a command added there without a grant for one of these
    // windows fails here.
    for (const auto& w : vl_host::WINDOW_COMMANDS)
        for (const auto label : {"Hud", "Toast", "Alert-1", "AlertWelcome-2", "Preferences"})
            EXPECT_TRUE(vl_host::command_allowed(label, w.command)) << label << " " << w.command;
    // CommandPad holds a part of the grants: it may move a window but not change whether one can
    // be closed.
    EXPECT_TRUE(vl_host::command_allowed("CommandPad", "set_window_position"));
    EXPECT_FALSE(vl_host::command_allowed("CommandPad", "set_window_closable"));
    EXPECT_FALSE(vl_host::command_allowed("Stranger", "close_window"));
    EXPECT_EQ(vl_host::refused_text("close_window"),
              "Command plugin:window|close not allowed by ACL");
}

TEST(PageCommands, WindowOperationsOfADialog) {
    CommandUi ui;
    ui.open("Alert");
    ui.host.set_scale_factor(1.5);
    // The dialog is both caller and target. The arguments are taken by value, so the label goes
    // into the helper's own copy.
    const auto call = [&](std::string command, Json args = Json::object()) {
        args["label"] = "Alert-0";
        return ui.call("Alert-0", std::move(command), std::move(args));
    };
    EXPECT_TRUE(call("set_window_closable", Json{{"closable", false}}));
    EXPECT_TRUE(call("set_window_minimizable", Json{{"minimizable", false}}));
    EXPECT_FALSE(ui.host.window("Alert-0")->closable);
    EXPECT_FALSE(ui.host.window("Alert-0")->minimizable);
    EXPECT_EQ(call("window_scale_factor"), Json(1.5));
    // Set in logical pixels, read back in physical ones.
    EXPECT_TRUE(call("set_window_size", Json{{"width", 520}, {"height", 300.5}}));
    // 520 x 1.5 = 780 exactly, while 300.5 x 1.5 = 450.75 is rounded to 451.
    EXPECT_EQ(call("window_inner_size"), (Json{{"width", 780}, {"height", 451}}));
    EXPECT_TRUE(call("close_window"));
    EXPECT_FALSE(ui.host.window("Alert-0"));
    // The window has gone but its label still passes the permission check, so the call gets as far
    // as looking the window up and fails there.
    const CommandResult gone = call("window_inner_size");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "window_inner_size: window not found: Alert-0");
}

TEST(PageCommands, OverlayPositionPointerAndMonitors) {
    CommandUi ui;
    ui.open("Hud");
    ui.host.set_scale_factor(1.5);
    // The left monitor covers x from 0 to 1919 and the right one starts at 1920, in physical
    // pixels.
    ui.host.set_monitors(
        {{"left", {0, 0}, {1920, 1080}, 1.0}, {"right", {1920, 0}, {2880, 1620}, 1.5}});
    const auto call = [&](std::string command, Json args = Json::object()) {
        args["label"] = "Hud";
        return ui.call("Hud", std::move(command), std::move(args));
    };
    EXPECT_TRUE(call("set_window_position", Json{{"x", 1300.5}, {"y", 20}}));
    // 1300.5 x 1.5 = 1950.75, rounded to 1951, and 20 x 1.5 = 30. As 1951 lies past 1920, the
    // current monitor is the right one; the logical 1300.5 would have pointed to the left.
    EXPECT_EQ(call("window_outer_position"), (Json{{"x", 1951}, {"y", 30}}));
    EXPECT_EQ(call("window_current_monitor"), (Json{{"name", "right"},
                                                    {"position", {{"x", 1920}, {"y", 0}}},
                                                    {"size", {{"width", 2880}, {"height", 1620}}},
                                                    {"scaleFactor", 1.5}}));
    const CommandResult all = call("window_available_monitors");
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 2u);
    EXPECT_EQ((*all)[0]["name"], "left");
    // The list keeps the order in which the host has its monitors.
    EXPECT_EQ((*all)[1]["position"]["x"], 1920);

    EXPECT_TRUE(call("set_window_ignore_cursor_events", Json{{"ignore", true}}));
    EXPECT_TRUE(ui.host.window("Hud")->ignores_cursor);
    EXPECT_TRUE(call("set_window_ignore_cursor_events", Json{{"ignore", false}}));
    EXPECT_FALSE(ui.host.window("Hud")->ignores_cursor);
    EXPECT_TRUE(call("set_window_always_on_top", Json{{"always_on_top", false}}));
    EXPECT_FALSE(ui.host.window("Hud")->topmost);

    // With no monitors the two answers differ in kind: the current one is null, while the list is
    // an empty array.
    ui.host.set_monitors({});
    EXPECT_EQ(call("window_current_monitor"), Json(nullptr));
    EXPECT_EQ(call("window_available_monitors"), Json::array());
}

TEST(PageCommands, RevealRefusesAnEmptyPathAndStartsNothing) {
    CommandUi ui;
    velto_lib::log::CaptureLogs logs(Level::info);
    const CommandResult r =
        ui.call("EditKeymap", "reveal_path_in_file_manager", Json{{"path", ""}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "reveal_path_in_file_manager: empty path");
    // The match is on the full list, so a line logged after the refusal, at info or above, would
    // fail the test.
    EXPECT_THAT(logs.messages("velto::vl_host::commands"),
                ElementsAre("reveal_path_in_file_manager invoked: path=",
                            "reveal_path_in_file_manager: empty path, aborting"));
}

}  // namespace
}  // namespace velto::test
