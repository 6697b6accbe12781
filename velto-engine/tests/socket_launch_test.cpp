// Starting the UI program: with it connected nothing starts; without it the stand-in DravelUI is
// started with its environment and gets the request; every failure reaches the caller within
// its bound.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>
#include <utility>

#include "test-support/test_paths.hpp"
#include "velto-engine/app/app.hpp"
#include "velto-engine/shell_info/shell_info.hpp"
#include "velto-engine/socket_server/request_handler/built_in_request/built_in_request.hpp"
#include "velto-engine/socket_server/server_token.hpp"
#include "velto-engine/tests/scoped_env.hpp"
#include "velto-engine/tests/socket_support/socket_clients.hpp"
#include "velto-engine/tests/socket_support/test_server.hpp"
#include "velto-engine/tests/store_test_folder.hpp"
#include "velto-engine/ui/launcher.hpp"
#include "velto-lib/async/time.hpp"

namespace velto_engine::ui::launcher {
namespace {

namespace ss = socket_server;
using namespace std::chrono_literals;
using velto_lib::async::Task;
using velto_lib::json::Json;

// Runs a task from ordinary test code and blocks for its result. A task slower than `limit` is
// recorded as a failure, and get() rethrows what the task threw.
template <typename T>
T await(velto_lib::async::Runtime& runtime, Task<T> task, std::chrono::seconds limit = 20s) {
    auto future = runtime.spawn_future(std::move(task));
    EXPECT_EQ(future.wait_for(limit), std::future_status::ready);
    return future.get();
}

Task<bool> ready_at_once(std::chrono::milliseconds) {
    co_return true;
}
// Uses up the whole limit it is given before answering false, as a real wait that runs out would,
// so the launcher's own limit decides how long the test takes.
Task<bool> never_ready(std::chrono::milliseconds limit) {
    co_await velto_lib::async::sleep_for(limit);
    co_return false;
}

// Shared starting point with an engine that is ready; tests then override single members. The
// lambda captures its own copy of the path, so it stays valid after this function returns.
UiLauncher::Options options(std::shared_ptr<ss::SessionRegistry> registry,
                            std::filesystem::path program) {
    return UiLauncher::Options{
        .registry = std::move(registry),
        .program =
            [program] { return std::expected<std::filesystem::path, velto_lib::Error>(program); },
        .engine_ready = ready_at_once,
        .environment = ui_environment,
    };
}

// The same launcher is used twice because the second round is the real check: a launching flag
// left set by the first failure would give LAUNCHING_ELSEWHERE instead of SESSION_FAILED.
TEST(UiLaunch, AMissingProgramIsReportedWithinTheSessionWaitAndTheNextCallTriesAgain) {
    velto_lib::async::Runtime runtime(2);
    auto registry = std::make_shared<ss::SessionRegistry>();
    auto opts = options(registry, "/nonexistent/folder/DravelUI");
    // Shortened so both rounds finish quickly. The 5 s limit below is far above 300 ms, leaving
    // room for a slow machine while still catching a wait that ignores this option.
    opts.session_wait = 300ms;
    UiLauncher launcher(opts);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto started = std::chrono::steady_clock::now();
        auto outcome = await(runtime, launcher.run_velto_if_not());
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().message, SESSION_FAILED);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        EXPECT_FALSE(launcher.is_launching());
    }
}

TEST(UiLaunch, AnEngineThatNeverGetsReadyEndsTheWaitWithAnError) {
    velto_lib::async::Runtime runtime(2);
    auto opts = options(std::make_shared<ss::SessionRegistry>(), "/nonexistent/DravelUI");
    opts.engine_ready = never_ready;
    // Passed on to never_ready as its limit, so the wait ends after about 200 ms. The program path
    // is missing too, yet the error must be ENGINE_NOT_READY: the engine's state is reported, not
    // the failed session.
    opts.engine_ready_wait = 200ms;
    UiLauncher launcher(opts);
    auto outcome = await(runtime, launcher.run_velto_if_not());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, ENGINE_NOT_READY);
    EXPECT_FALSE(launcher.is_launching());
}

TEST(UiLaunch, ACallDuringALaunchIsToldItWasNotDelivered) {
    velto_lib::async::Runtime runtime(2);
    auto opts = options(std::make_shared<ss::SessionRegistry>(), "/nonexistent/DravelUI");
    // Keeps the first launch pending for half a second, as no session will ever arrive. That is
    // the window in which the 1 ms polling below sees the flag and the second call is made.
    opts.session_wait = 500ms;
    UiLauncher launcher(opts);
    auto first = runtime.spawn_future(launcher.run_velto_if_not());
    while (!launcher.is_launching()) std::this_thread::sleep_for(1ms);
    auto second = await(runtime, launcher.run_velto_if_not());
    ASSERT_FALSE(second);
    // The second caller gets an error straight away and does not join the first launch, so it
    // knows its request was not passed on.
    EXPECT_EQ(second.error().message, LAUNCHING_ELSEWHERE);
    ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
    // The first launch still ends in its own failure; the refused call neither completes nor
    // cancels it.
    EXPECT_FALSE(first.get());
}

TEST(UiLaunch, AnUnusableAppFolderLaunchesNothing) {
    velto_lib::async::Runtime runtime(1);
    auto opts = options(std::make_shared<ss::SessionRegistry>(), "");
    // Replaces the path provider with one that fails. Its message must reach the caller unchanged,
    // and the launching flag must be down again afterwards.
    opts.program = [] {
        return std::expected<std::filesystem::path, velto_lib::Error>(
            std::unexpected(velto_lib::Error(std::string(BAD_APP_DIR))));
    };
    UiLauncher launcher(opts);
    auto outcome = await(runtime, launcher.run_velto_if_not());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, BAD_APP_DIR);
    EXPECT_FALSE(launcher.is_launching());
}

// The lines the stand-in UI program wrote, once there are `count` of them (bounded wait).
std::vector<std::string> recorded(const std::filesystem::path& file, std::size_t count) {
    std::vector<std::string> lines;
    for (int i = 0; i < 1000; ++i) {
        lines.clear();
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        if (lines.size() >= count) break;
        std::this_thread::sleep_for(10ms);
    }
    return lines;
}

// The process's own launcher, over the process's registry, with the stand-in DravelUI in the
// application folder and an engine that is ready.
class WindowActivate : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The information can be set only once per process and a second set() stops the program,
        // so it is set only when still absent.
        if (!shell_info::DRAVEL_APP_INFO.try_get()) {
            shell_info::DravelAppInfo info;
            info.version = velto_lib::updater::DVVersion{{3, 1, 4, 15, 70}};
            info.velto_app_dir = DRAVEL_FAKE_UI_DIR;
            info.locale = shell_info::AppLocale::zh_CN;
            shell_info::DRAVEL_APP_INFO.set(info);
        }
        // The App is set once per process, maybe by another suite already: this one only needs
        // its engine to read as ready, and leaves it as it found it.
        auto app = app::try_app();
        if (!app) {
            app = std::make_shared<app::App>();
            app::set_app(app);
        }
        // A new App may have no status yet, and the readiness flag lives inside it, so it is
        // created before the lock is taken.
        if (!app->status)
            app->status = std::make_shared<velto_lib::async::RwLock<app::AppStatus>>();
        auto status = app->status->try_write();
        // Stores the old flag while setting it to true, so TearDownTestSuite can put back exactly
        // what was there. The write lock is released when `status` goes out of scope.
        was_ready_ = std::exchange((*status)->is_services_ready, true);
    }
    static void TearDownTestSuite() {
        (*app::try_app()->status->try_write())->is_services_ready = was_ready_;
    }
    // Static because the suite-level functions that save and restore it have no test object.
    static inline bool was_ready_ = false;
    // A session leaves the registry as soon as its connection ends (the test's client goes, the
    // stand-in ends on /vlb/exit), so the next test starts with none. The session's end takes the
    // registry's lock as the test ends: the lock is waited for, not tried.
    void TearDown() override {
        RegistryView seen;
        // Polls every 20 ms for up to 20 seconds. The time is tested after each look, so the
        // registry is examined at least once and `seen` holds the latest counts for the message.
        const auto until = std::chrono::steady_clock::now() + 20s;
        for (;;) {
            seen = await(runtime_, view(ss::session_registry()));
            if (seen.empty() || std::chrono::steady_clock::now() > until) break;
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_TRUE(seen.empty()) << "still registered: " << seen.origins << " origin(s), "
                                  << seen.senders << " sender(s), " << seen.heartbeats
                                  << " heartbeat(s)";
    }
    // Plain counts copied out of the registry, so no lock is held while the test compares or
    // prints them.
    struct RegistryView {
        std::size_t origins = 0, senders = 0, heartbeats = 0;
        [[nodiscard]] bool empty() const { return origins + senders + heartbeats == 0; }
    };
    static Task<RegistryView> view(std::shared_ptr<ss::SessionRegistry> registry) {
        // The read lock is held until the coroutine ends, so the three sizes belong to one moment.
        auto state = co_await registry->state.read();
        co_return RegistryView{state->origin_sessions.size(), state->session_senders.size(),
                               state->heartbeats.size()};
    }
    // Given the process's registry and not one of its own: window_activate() looks for the UI's
    // session there, so a client of this server has to appear in it.
    ss::testing::TestServer server_{ss::LIVENESS_PERIOD, ss::testing::test_routes(),
                                    ss::session_registry()};
    // Declared after the server and therefore destroyed before it. Both are still alive during
    // TearDown, which needs the runtime to look at the registry.
    velto_lib::async::Runtime runtime_{2};
};

TEST_F(WindowActivate, WithTheUiConnectedOneRequestIsSentAndNothingStarts) {
    auto client =
        ss::testing::BeastClient::connect(server_.port(), "velto_backend", ss::server_token());
    ASSERT_TRUE(client);
    // A finished connection doesn't mean the session is registered yet. Without this wait the
    // request could find no UI and start the program instead.
    ASSERT_TRUE(server_.wait_for_session("velto_backend"));
    const auto sent =
        await(runtime_, ss::built_in_request::window_activate("Preferences", Json{{"x", 1}}));
    EXPECT_TRUE(sent);
    const Json request = Json::parse(client->read_text().value_or("null"));
    EXPECT_EQ(request["path"], "/vlb/window/activate");
    EXPECT_EQ(request["method"], "PUT");
    EXPECT_EQ(request["data"].dump(), R"({"window":"Preferences","data":{"x":1}})");
    EXPECT_EQ(request["headers"]["origin"], "velto_engine");
    // With a session present the launcher must stay idle; the client above received the request
    // directly.
    EXPECT_FALSE(ui_launcher().is_launching());
}

TEST_F(WindowActivate, WithoutTheUiTheProgramIsStartedWithItsEnvironmentAndGetsTheRequest) {
    test::StoreTestFolder folder;
    const auto record = folder.path() / "fake-ui.txt";
    test::ScopedEnv env("DRAVEL_FAKE_UI_RECORD", record.native());
    // The started program has to connect back to this test's server, so its port must be published
    // before the launch.
    ss::set_server_port(server_.port());
    const auto sent =
        await(runtime_, ss::built_in_request::window_activate("Alert", Json{{"type", "info"}}));
    ASSERT_TRUE(sent) << sent.error().message;
    // The stand-in writes what it got; wait for the request line, bounded.
    auto lines = recorded(record, 2);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "env zh-CN 3.1.4.15");
    const Json request = Json::parse(lines[1]);
    EXPECT_EQ(request["path"], "/vlb/window/activate");
    EXPECT_EQ(request["data"].dump(), R"({"window":"Alert","data":{"type":"info"}})");
    ss::built_in_request::request_ui_exit();
    lines = recorded(record, 3);
    // Exactly three lines: environment, window request, exit. A request delivered twice would show
    // up here.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(Json::parse(lines[2])["path"], "/vlb/exit");
}

}  // namespace
}  // namespace velto_engine::ui::launcher
