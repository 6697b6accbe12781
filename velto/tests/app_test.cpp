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

std::string labels(const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& l : list) out += (out.empty() ? "" : ", ") + l;
    return out;
}

// A toast from the engine, as its request to show one.
VlRequest toast_request(int id) {
    return VlRequest{"/vlb/toast/show", RequestMethod::put,
                     Json{{"window", "Toast"}, {"data", {{"message", "hello"}, {"duration", 100}}}},
                     Json{{"request_id", id}}};
}

// The whole program on the simulated host against a local engine; the overlays, when no window
// is asked for, are made after `overlays_idle`.
struct AppRun {
    explicit AppRun(std::chrono::steady_clock::duration overlays_idle = app::OVERLAYS_IDLE) {
        auto env = test_environment();
        env.socket_port = server.port();
        env.socket_token = server.token();
        app = std::make_unique<app::VeltoApp>(
            runtime, host,
            app::AppOptions{.env = std::make_shared<const environment::Environment>(env),
                            .link_environment = [env] { return env; },
                            .timings = {},
                            .overlays_idle = overlays_idle});
        main = std::thread([this] { code = app->run(); });
    }
    ~AppRun() {
        if (main.joinable()) {
            // The exit goes over the link: a test may end before the program has connected (the
            // overlays can be made first), and an exit sent then would reach nobody.
            server.wait_request([](const VlRequest& r) { return r.path == "/vle/ws-connect"; },
                                std::chrono::seconds(60));
            server.send_request(0, VlRequest{"/vlb/exit", RequestMethod::put, Json::object(),
                                             Json{{"request_id", 99}}});
            main.join();
        }
    }
    int join() {
        main.join();
        return code;
    }
    // Once the program has connected, the engine's exit ends it and its parts go, while the
    // link's connection stays open. False when it never connected or ended with another code.
    bool ended_by_the_engine() {
        if (!server.wait_request([](const VlRequest& r) { return r.path == "/vle/ws-connect"; }))
            return false;
        server.send_request(0, VlRequest{"/vlb/exit", RequestMethod::put, Json::object(),
                                         Json{{"request_id", 99}}});
        const bool exited = join() == 0;
        app.reset();
        return exited;
    }
    std::size_t ws_connects() {
        std::size_t n = 0;
        for (const auto& r : server.requests()) n += r.path == "/vle/ws-connect";
        return n;
    }
    bool wait_created(const std::vector<std::string>& expected) {
        return wait_until([&] { return host.created() == expected; });
    }
    std::size_t toast_events() {
        const auto toast = host.window("Toast");
        if (!toast) return 0;
        std::size_t n = 0;
        for (const auto& e : toast->events) n += e.name == request_handler::TOAST_EVENT;
        return n;
    }

    TestEngineServer server;
    vl_host::sim::SimWindowHost host;
    std::thread main;
    int code = -1;
    velto_lib::async::Runtime runtime{4};
    std::unique_ptr<app::VeltoApp> app;
};

// The engine hears from the program before any window is made; the window it asks for comes
// first, the overlays (Toast, then HUD, hidden) once it has drawn.
TEST(VeltoApp, ConnectsOnceAtTheStartAndMakesTheOverlaysAfterTheWindowAskedForHasDrawn) {
    AppRun run(std::chrono::hours(1));
    ASSERT_TRUE(
        run.server.wait_request([](const VlRequest& r) { return r.path == "/vle/ws-connect"; }));
    EXPECT_THAT(run.host.created(), ElementsAre()) << "no window was asked for";
    run.server.send_request(0, VlRequest{"/vlb/window/activate", RequestMethod::put,
                                         Json{{"window", "Preferences"}}, Json{{"request_id", 1}}});
    ASSERT_TRUE(run.wait_created({"Preferences", "Toast", "Hud"})) << labels(run.host.created());
    EXPECT_TRUE(run.host.window("Preferences")->visible);
    EXPECT_FALSE(run.host.window("Toast")->visible);
    EXPECT_FALSE(run.host.window("Hud")->visible);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // room for a second one to show
    EXPECT_EQ(run.ws_connects(), 1u);
}

// With no window asked for, the overlays come when the idle time has passed.
TEST(VeltoApp, MakesToastThenHudWhenNoWindowIsAskedFor) {
    AppRun run(std::chrono::milliseconds(50));
    ASSERT_TRUE(run.wait_created({"Toast", "Hud"})) << labels(run.host.created());
    EXPECT_FALSE(run.host.window("Toast")->visible);
    EXPECT_FALSE(run.host.window("Hud")->visible);
}

// The idle time counts from the engine's answer to the program's first request: while that is
// held back, a window asked for still comes before the overlays, however short the idle time.
TEST(VeltoApp, TheIdleTimeCountsFromTheEnginesFirstAnswer) {
    AppRun run(std::chrono::milliseconds(0));
    run.server.hold_answers(true);
    ASSERT_TRUE(
        run.server.wait_request([](const VlRequest& r) { return r.path == "/vle/ws-connect"; }));
    run.server.send_request(0, VlRequest{"/vlb/window/activate", RequestMethod::put,
                                         Json{{"window", "Preferences"}}, Json{{"request_id", 1}}});
    ASSERT_TRUE(run.wait_created({"Preferences", "Toast", "Hud"})) << labels(run.host.created());
}

// The program's first request can end after the program has gone: here the engine holds its
// answer back and drops the connection only then. What ends the request touches nothing of the
// program (under the sanitizers, a use after free ends the tests).
TEST(VeltoApp, TheFirstRequestEndingAfterTheProgramHasGoneTouchesNothingOfIt) {
    AppRun run;
    run.server.hold_answers(true);
    ASSERT_TRUE(run.ended_by_the_engine());
    const std::size_t before = run.server.connections();
    run.server.drop(0);
    // The link's connection ends, which ends the request, and then it probes the engine's port.
    ASSERT_TRUE(wait_until([&] { return run.server.connections() > before; }))
        << "the link never probed the port after its connection ended";
}

// What the engine does after the program has ended touches nothing of it: a request it sends
// then, and its quit right after, which the link takes for the engine having gone (under the
// sanitizers, a use after free ends the tests).
TEST(VeltoApp, TheEnginesRequestAndQuitAfterTheProgramHasGoneTouchNothingOfIt) {
    velto_lib::log::CaptureLogs logs(Level::debug);
    AppRun run;
    ASSERT_TRUE(run.ended_by_the_engine());
    run.server.send_request(0, VlRequest{"/vlb/window/activate", RequestMethod::put,
                                         Json{{"window", "Preferences"}}, Json{{"request_id", 1}}});
    run.server.shut_down();
    ASSERT_TRUE(wait_until([&] {
        const auto lines = logs.messages("velto::socket_client");
        return std::find(lines.begin(), lines.end(),
                         "the link has ended: the program's exit is not asked for") != lines.end();
    })) << "the link never came to the engine's quit after the program had gone";
}

// The first toast after a start shows whether it comes before the program makes the Toast window
// (the toast makes it), while the program makes it (the two ask for it at once), or after: one
// Toast window, the toast delivered and answered, and the HUD still made.
TEST(VeltoApp, TheFirstToastMakesTheToastWindowOnceWhenItComesBeforeOrWhileItIsMade) {
    for (const auto idle : {std::chrono::milliseconds(0), std::chrono::milliseconds(1),
                            std::chrono::milliseconds(5), std::chrono::milliseconds(60'000)}) {
        SCOPED_TRACE(testing::Message() << "overlays after " << idle.count() << " ms");
        AppRun run(idle);
        ASSERT_TRUE(run.server.wait_request(
            [](const VlRequest& r) { return r.path == "/vle/ws-connect"; }));
        run.server.send_request(0, toast_request(7));
        const auto answer = run.server.wait_response(
            [](const VlResponse& r) { return r.headers["request_id"] == 7; });
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->code, 0u) << answer->kind;
        EXPECT_EQ(run.toast_events(), 1u);
        if (idle > std::chrono::seconds(1)) {
            EXPECT_THAT(run.host.created(), ElementsAre("Toast"));
            run.server.send_request(
                0, VlRequest{"/vlb/window/activate", RequestMethod::put,
                             Json{{"window", "Preferences"}}, Json{{"request_id", 8}}});
            ASSERT_TRUE(run.wait_created({"Toast", "Preferences", "Hud"}))
                << labels(run.host.created());
        } else {
            ASSERT_TRUE(run.wait_created({"Toast", "Hud"})) << labels(run.host.created());
        }
    }
}

// A push for the HUD before the program has made it makes it, and reaches its page.
TEST(VeltoApp, APushForTheHudBeforeItIsMadeMakesItAndReachesIt) {
    AppRun run(std::chrono::hours(1));
    ASSERT_TRUE(
        run.server.wait_request([](const VlRequest& r) { return r.path == "/vle/ws-connect"; }));
    run.server.send_request(
        0, VlRequest{"/vlf/key-sequence/progress", RequestMethod::post,
                     Json{{"window", "Hud"}, {"matched", "a"}}, Json{{"request_id", 3}}});
    ASSERT_TRUE(wait_until([&] {
        const auto hud = run.host.window("Hud");
        return hud && hud->events.size() == 1;
    })) << labels(run.host.created());
    EXPECT_EQ(run.host.window("Hud")->events[0].name, "POST:/vlf/key-sequence/progress");
    EXPECT_THAT(run.host.created(), ElementsAre("Hud"));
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
