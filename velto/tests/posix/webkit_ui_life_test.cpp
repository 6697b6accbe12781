// The real program in daily use, against the local test engine under Xvfb: the engine's close
// frames, and a page request that the engine takes long to answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "../test_engine_server.hpp"
#include "x_session.hpp"

namespace velto::test {
namespace {

using velto_lib::json::Json;
using velto_lib::socket::RequestMethod;
namespace fs = std::filesystem;

// One run of a UI program on its own display and in a home of its own, against `engine`.
struct UiRun {
    UiRun(const char* program, TestEngineServer& engine, std::string_view name)
        : home(fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()))) {
        fs::remove_all(home);
        fs::create_directories(home / "tmp");
        ui.emplace(
            std::vector<std::string>{program},
            std::map<std::string, std::string>{{"DISPLAY", x.display()},
                                               {"SOCKET_PORT", std::to_string(engine.port())},
                                               {"SOCKET_TOKEN", engine.token()},
                                               {"LOCALE", "en-US"},
                                               {"HOST_APP_VERSION", "3.1.1.0"},
                                               {"LOG_LEVEL", "Debug"},
                                               {"XDG_DATA_HOME", (home / "data").string()},
                                               {"TMPDIR", (home / "tmp").string()},
                                               {"GDK_BACKEND", "x11"},
                                               {"NO_AT_BRIDGE", "1"}});
    }
    ~UiRun() {
        ui.reset();
        fs::remove_all(home);
    }

    [[nodiscard]] std::string log() const {
        return read_text(home / "data" / "rwn" / "Dravel" / "data" / "logs" / "velto_backend.log");
    }
    [[nodiscard]] bool logged(std::string_view text) const {
        return log().find(text) != std::string::npos;
    }

    XSession x;
    fs::path home;
    std::optional<Child> ui;
};

bool is_ws_connect(const VlRequest& r) {
    return r.path == "/vle/ws-connect";
}

// Whatever the code of the engine's close frame, one Beast accepts or one it refuses (the 100 of
// older engines), the program that owned the session ends with 0.
TEST(WebKitUiLife, AnyCloseFrameOfTheEngineEndsTheProgram) {
    const struct {
        std::uint16_t code;
        const char* reason;
    } cases[] = {{4001, "close the deprecated client with same name"},
                 {100, "close the deprecated client with same name"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        TestEngineServer engine;
        UiRun run(DRAVEL_UI_HOST_FIXTURE, engine, "velto-close-frame");
        ASSERT_TRUE(engine.wait_request(is_ws_connect, std::chrono::seconds(60))) << run.log();
        engine.close_with_frame(0, c.code, c.reason);
        EXPECT_EQ(run.ui->wait(std::chrono::seconds(20)), 0) << run.log();
        EXPECT_EQ(engine.session_count(), 1u) << "the program connected again";
    }
}

// A page's request waits for the engine's answer as long as the link is up, longer than any
// deadline a page might be given; it fails at once when the link ends under it.
TEST(WebKitUiLife, APageRequestWaitsWhileTheLinkIsUp) {
    TestEngineServer engine;
    UiRun run(DRAVEL_UI_HOST_FIXTURE, engine, "velto-slow-answer");
    ASSERT_TRUE(engine.wait_request(is_ws_connect, std::chrono::seconds(60))) << run.log();
    ASSERT_TRUE(within(std::chrono::seconds(60), [&] {
        return run.logged("[fe:fixture] loaded Hud");
    })) << run.log();

    engine.hold_answers(true);
    const auto ask = [&](std::string path, std::uint64_t id) {
        engine.send_request(0, VlRequest{"/vlf/fixture/command", RequestMethod::post,
                                         Json{{"window", "Hud"},
                                              {"cmd", "socket_request"},
                                              {"args",
                                               {{"request",
                                                 {{"path", path},
                                                  {"method", "GET"},
                                                  {"data", Json::object()},
                                                  {"headers", Json::object()}}}}}},
                                         Json{{"request_id", id}}});
        ASSERT_TRUE(engine.wait_request([&](const VlRequest& r) { return r.path == path; }))
            << run.log();
    };
    ask("/vle/fixture/slow", 10);
    // The program's heartbeat is the clock: one ping a second, each answered.
    const std::size_t pings = engine.pings(0);
    ASSERT_TRUE(within(std::chrono::seconds(100), [&] {
        return engine.pings(0) >= pings + 62 || run.logged("command socket_request");
    })) << run.log();
    EXPECT_FALSE(run.logged("command socket_request"))
        << "the page's request ended while the engine was still at work\n"
        << run.log();
    engine.hold_answers(false);
    engine.release_held_reversed();
    EXPECT_TRUE(within(std::chrono::seconds(10), [&] {
        return run.logged(R"(command socket_request -> {"code":0,"kind":"Ok")");
    })) << run.log();
    EXPECT_TRUE(run.logged(R"("data":{"echo":"/vle/fixture/slow"})")) << run.log();

    engine.hold_answers(true);
    ask("/vle/fixture/lost", 11);
    engine.drop(0);
    EXPECT_TRUE(within(std::chrono::seconds(10), [&] {
        return run.logged(R"(command socket_request -> {"code":500,"kind":"InternalError")");
    })) << run.log();
    EXPECT_TRUE(run.logged(R"("data":{"error":"get response FAIL"})")) << run.log();
}

}  // namespace
}  // namespace velto::test
