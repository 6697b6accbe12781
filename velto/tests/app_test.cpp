#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sim_ui.hpp"
#include "test_engine_server.hpp"
#include "velto-lib/log/capture_logs.hpp"
#include "velto/app/velto_app.hpp"

namespace velto::test {
namespace {

using ::testing::ElementsAre;
using velto_lib::log::Level;

// The whole program on the simulated host against a local engine.
struct AppRun {
    AppRun() {
        auto env = test_environment();
        env.socket_port = server.port();
        env.socket_token = server.token();
        app = std::make_unique<app::VeltoApp>(
            runtime, host,
            app::AppOptions{.env = std::make_shared<const environment::Environment>(env),
                            .link_environment = [env] { return env; },
                            .timings = {}});
        main = std::thread([this] { code = app->run(); });
    }
    ~AppRun() {
        if (main.joinable()) {
            server.send_request(0, VlRequest{"/vlb/exit", RequestMethod::put, Json::object(),
                                             Json{{"request_id", 99}}});
            main.join();
        }
    }
    int join() {
        main.join();
        return code;
    }
    std::size_t ws_connects() {
        std::size_t n = 0;
        for (const auto& r : server.requests()) n += r.path == "/vle/ws-connect";
        return n;
    }

    TestEngineServer server;
    vl_host::sim::SimWindowHost host;
    std::thread main;
    int code = -1;
    velto_lib::async::Runtime runtime{4};
    std::unique_ptr<app::VeltoApp> app;
};

TEST(VeltoApp, StartsToastThenHudThenConnectsOnce) {
    AppRun run;
    ASSERT_TRUE(
        run.server.wait_request([](const VlRequest& r) { return r.path == "/vle/ws-connect"; }));
    EXPECT_THAT(run.host.created(), ElementsAre("Toast", "Hud"));
    EXPECT_FALSE(run.host.window("Toast")->visible);
    EXPECT_FALSE(run.host.window("Hud")->visible);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // room for a second one to show
    EXPECT_EQ(run.ws_connects(), 1u);
}

TEST(VeltoApp, TheUserClosingEveryWindowDoesNotEndItTheEnginesExitDoes) {
    velto_lib::log::CaptureLogs logs(Level::debug);
    AppRun run;
    ASSERT_TRUE(run.server.wait_sessions(1));
    run.host.user_closed_last_window();
    run.server.send_request(0, VlRequest{"/vlb/window/activate", RequestMethod::put,
                                         Json{{"window", "Preferences"}}, Json{{"request_id", 1}}});
    ASSERT_TRUE(
        run.server.wait_response([](const VlResponse& r) { return r.headers["request_id"] == 1; }));
    EXPECT_TRUE(run.host.window("Preferences")->visible) << "a later request opens windows again";
    const auto lines = logs.messages("velto::vl_host");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "User closed window, preventing exit to keep app in tray"),
              lines.end());
    run.server.send_request(
        0, VlRequest{"/vlb/exit", RequestMethod::put, Json::object(), Json{{"request_id", 2}}});
    EXPECT_EQ(run.join(), 0);
}

TEST(VeltoApp, TheEnginesCloseFrameEndsIt) {
    AppRun run;
    ASSERT_TRUE(run.server.wait_sessions(1));
    run.server.close_with_frame(0);
    EXPECT_EQ(run.join(), 0);
}

}  // namespace
}  // namespace velto::test
