// The real program: DravelUI on WebKitGTK under Xvfb, against the local test engine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "../test_engine_server.hpp"
#include "test-support/test_paths.hpp"
#include "x_session.hpp"

namespace velto::test {
namespace {

using velto_lib::json::Json;
using velto_lib::socket::RequestMethod;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Whether `done` holds within `limit` (two minutes unless told: a first page of the sanitizer
// build on a loaded machine has taken over 30 s from the start of its X session).
bool wait_for(const std::function<bool()>& done,
              std::chrono::seconds limit = std::chrono::seconds(120)) {
    return within(limit, done);
}

// The program's environment in a test: the engine's port and token, its own X display, and a
// home folder of its own for the log and the temporary files.
std::map<std::string, std::string> program_environment(const XSession& x,
                                                       const TestEngineServer& engine,
                                                       const fs::path& home,
                                                       const std::string& locale) {
    return {{"DISPLAY", x.display()},
            {"SOCKET_PORT", std::to_string(engine.port())},
            {"SOCKET_TOKEN", engine.token()},
            {"LOCALE", locale},
            {"HOST_APP_VERSION", "3.1.1.0"},
            {"LOG_LEVEL", "Debug"},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"TMPDIR", (home / "tmp").string()},
            {"GDK_BACKEND", "x11"},
            {"NO_AT_BRIDGE", "1"}};
}

// A home folder of its own for one run of the program, empty but for its "tmp" folder.
fs::path fresh_home(std::string_view name) {
    const fs::path home =
        fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home / "tmp");
    return home;
}

// The program's log in `home`.
fs::path log_in(const fs::path& home) {
    return home / "data" / "rwn" / "Dravel" / "data" / "logs" / "velto_backend.log";
}

// How often `text` occurs in the file.
std::size_t occurrences(const fs::path& file, std::string_view text) {
    const std::string all = read_text(file);
    std::size_t n = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
}

long ms_since(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The page a window shows after it was sent to another site: it tries the command bridge
// directly and reports whether the host took the call.
constexpr std::string_view FOREIGN_PAGE = R"(<!doctype html><html><body><script>
const report = (e) => fetch('/result?refused=' + encodeURIComponent(e.message));
try {
  window.webkit.messageHandlers.dravel
    .postMessage(JSON.stringify({cmd: 'frontend_log', args: {level: 'error', tag: 'foreign', msg: 'FOREIGN'}}))
    .then(() => fetch('/result?accepted'), report);
} catch (e) {
  report(e);
}
</script></body></html>)";

// The host's own checks run on a build of the program that serves stand-in pages.
TEST(WebKitHost, StartsPaintsAnswersRefusesForeignPagesAndExits) {
    XSession x;
    TestEngineServer engine;
    engine.serve_http("/foreign", std::string(FOREIGN_PAGE));
    const fs::path home =
        fs::temp_directory_path() / ("velto-webkit-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home / "tmp");

    const auto start = Clock::now();
    Child ui({DRAVEL_UI_HOST_FIXTURE}, program_environment(x, engine, home, "en-US"));
    const fs::path log = home / "data" / "rwn" / "Dravel" / "data" / "logs" / "velto_backend.log";
    const auto logged = [&](std::string_view text) {
        return read_text(log).find(text) != std::string::npos;
    };

    ASSERT_TRUE(engine.wait_request([](const VlRequest& r) { return r.path == "/vle/ws-connect"; },
                                    std::chrono::seconds(30)))
        << read_text(log);
    const long connected_ms = ms_since(start);
    ASSERT_TRUE(wait_for([&] {
        return logged("[fe:fixture] loaded Toast") && logged("[fe:fixture] loaded Hud");
    })) << read_text(log);
    const std::uint64_t pss_overlays = pss_kib_of_tree(ui.pid());

    // The engine opens the Preferences window; its page reports its first paint to the engine
    // through a page command, and logs the answer through another.
    engine.send_request(0,
                        VlRequest{"/vlb/window/activate", RequestMethod::put,
                                  Json{{"window", "Preferences"}, {"data", {{"tab", "general"}}}},
                                  Json{{"request_id", 1}}});
    auto painted =
        engine.wait_request([](const VlRequest& r) { return r.path == "/vle/fixture/painted"; },
                            std::chrono::seconds(30));
    ASSERT_TRUE(painted) << read_text(log);
    const long first_paint_ms = ms_since(start);
    EXPECT_EQ(painted->data, (Json{{"window", "Preferences"}}));
    EXPECT_EQ(painted->headers["origin"], "velto_backend");
    ASSERT_TRUE(wait_for([&] { return logged("[fe:fixture] engine answered 0"); }))
        << read_text(log);
    EXPECT_TRUE(logged(R"([fe:fixture] health {"text":"health check: good"})"));
    // A new window's page takes its data from the store (the event came before it listened).
    EXPECT_TRUE(logged("get_window_init_data label=Preferences -> true"));
    const std::uint64_t pss_three = pss_kib_of_tree(ui.pid());

    auto shot = x.screenshot();
    ASSERT_TRUE(shot);
    // The fixture page's background, painted over the window's 1120 x 660 logical pixels.
    EXPECT_GT(shot->count(0x1f6feb), 1120u * 660u / 2) << "the window is blank";

    // A push from the engine reaches the page as a window event.
    engine.send_request(
        0, VlRequest{"/vlf/fixture/push", RequestMethod::post,
                     Json{{"window", "Preferences"}, {"n", 7}}, Json{{"request_id", 2}}});
    auto pushed =
        engine.wait_request([](const VlRequest& r) { return r.path == "/vle/fixture/pushed"; },
                            std::chrono::seconds(30));
    ASSERT_TRUE(pushed) << read_text(log);
    EXPECT_EQ(pushed->data["n"], 7);

    // Sent to another site, the window's page can no longer reach the host's commands.
    const std::string foreign = "http://127.0.0.1:" + std::to_string(engine.port()) + "/foreign";
    engine.send_request(
        0, VlRequest{"/vlb/window/activate", RequestMethod::put,
                     Json{{"window", "Preferences"}, {"data", {{"navigate", foreign}}}},
                     Json{{"request_id", 3}}});
    ASSERT_TRUE(wait_for([&] {
        for (const auto& g : engine.http_gets())
            if (g.starts_with("/result")) return true;
        return false;
    })) << read_text(log);
    std::string result;
    for (const auto& g : engine.http_gets())
        if (g.starts_with("/result")) result = g;
    EXPECT_THAT(result, ::testing::StartsWith("/result?refused=")) << result;
    EXPECT_FALSE(logged("FOREIGN"));

    engine.send_request(
        0, VlRequest{"/vlb/exit", RequestMethod::put, Json::object(), Json{{"request_id", 4}}});
    EXPECT_EQ(ui.wait(std::chrono::seconds(60)), 0);

    std::cout << "figures: connected " << connected_ms << " ms, first paint " << first_paint_ms
              << " ms, PSS with Toast and Hud " << pss_overlays / 1024
              << " MiB, with Preferences too " << pss_three / 1024 << " MiB\n";
    ::testing::Test::RecordProperty("first_paint_ms", std::to_string(first_paint_ms));
    ::testing::Test::RecordProperty("pss_toast_hud_kib", std::to_string(pss_overlays));
    fs::remove_all(home);
}

// A window the engine asks for as soon as the program has connected does not queue behind the
// overlays' pages in the one web process: its page loads and draws first, theirs after it, and
// the overlays then take their pushes as before.
TEST(WebKitHost, AWindowAskedForAtTheStartLoadsBeforeTheOverlaysPages) {
    XSession x;
    TestEngineServer engine;
    const fs::path home = fresh_home("velto-start-order");
    Child ui({DRAVEL_UI_HOST_FIXTURE}, program_environment(x, engine, home, "en-US"));
    const fs::path log = log_in(home);
    ASSERT_TRUE(engine.wait_request([](const VlRequest& r) { return r.path == "/vle/ws-connect"; },
                                    std::chrono::seconds(60)))
        << read_text(log);
    engine.send_request(0, VlRequest{"/vlb/window/activate", RequestMethod::put,
                                     Json{{"window", "Preferences"}, {"data", Json::object()}},
                                     Json{{"request_id", 1}}});
    const auto at = [&](std::string_view text) { return read_text(log).find(text); };
    ASSERT_TRUE(wait_for([&] {
        return at("[fe:fixture] loaded Toast") != std::string::npos &&
               at("[fe:fixture] loaded Hud") != std::string::npos;
    })) << read_text(log);
    const auto preferences = at("[fe:fixture] painted Preferences");
    ASSERT_NE(preferences, std::string::npos) << read_text(log);
    EXPECT_LT(preferences, at("[fe:fixture] loaded Toast")) << read_text(log);
    EXPECT_LT(preferences, at("[fe:fixture] loaded Hud")) << read_text(log);

    engine.send_request(0, VlRequest{"/vlf/fixture/push", RequestMethod::post,
                                     Json{{"window", "Hud"}, {"n", 3}}, Json{{"request_id", 2}}});
    auto pushed =
        engine.wait_request([](const VlRequest& r) { return r.path == "/vle/fixture/pushed"; },
                            std::chrono::seconds(30));
    ASSERT_TRUE(pushed) << read_text(log);
    EXPECT_EQ(pushed->data["n"], 3);
    engine.send_request(
        0, VlRequest{"/vlb/exit", RequestMethod::put, Json::object(), Json{{"request_id", 3}}});
    EXPECT_EQ(ui.wait(std::chrono::seconds(60)), 0);
    fs::remove_all(home);
}

// A page of ours that never says it is ready gets none of its window's pushes: they are held,
// at most 256 (the oldest dropped, each drop logged), and the host says once that the page has
// not said it is ready.
TEST(WebKitHost, APageThatNeverSaysItIsReadyIsHeldForBoundedAndLoggedOnce) {
    XSession x;
    TestEngineServer engine;
    const fs::path home =
        fs::temp_directory_path() / ("velto-silent-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home / "tmp");
    Child ui({DRAVEL_UI_HOST_FIXTURE}, program_environment(x, engine, home, "en-US"));
    const fs::path log = home / "data" / "rwn" / "Dravel" / "data" / "logs" / "velto_backend.log";
    const auto count = [&](std::string_view text) { return occurrences(log, text); };
    ASSERT_TRUE(wait_for([&] { return count("[fe:fixture] loaded Hud") > 0; })) << read_text(log);

    engine.send_request(
        0, VlRequest{"/vlb/window/activate", RequestMethod::put,
                     Json{{"window", "Preferences"}, {"data", {{"navigate", "/silent"}}}},
                     Json{{"request_id", 1}}});
    ASSERT_TRUE(wait_for([&] { return count("[fe:fixture] silent page loaded") > 0; }))
        << read_text(log);
    constexpr int PUSHES = 300;
    for (int n = 0; n < PUSHES; ++n)
        engine.send_request(
            0, VlRequest{"/vlf/fixture/push", RequestMethod::post,
                         Json{{"window", "Preferences"}, {"n", n}}, Json{{"request_id", 10 + n}}});
    const std::string warning =
        "the page of Preferences has loaded but has not said it is ready within 10 s";
    ASSERT_TRUE(wait_for([&] { return count(warning) > 0; })) << read_text(log);
    EXPECT_TRUE(wait_for([&] {
        return count("Preferences holds 256 scripts for its page; the oldest is dropped") ==
               PUSHES - 256;
    })) << count("the oldest is dropped")
        << " drops\n"
        << read_text(log);
    EXPECT_EQ(count("[fe:fixture] silent push"), 0u) << read_text(log);
    engine.send_request(
        0, VlRequest{"/vlb/exit", RequestMethod::put, Json::object(), Json{{"request_id", 2}}});
    EXPECT_EQ(ui.wait(std::chrono::seconds(60)), 0);
    EXPECT_EQ(count(warning), 1u) << read_text(log);
    fs::remove_all(home);
}

// Where a colour lies on the screen, for a failure's message.
std::string blue_box(const std::optional<Screenshot>& shot) {
    if (!shot) return "no screenshot";
    int x0 = shot->width, y0 = shot->height, x1 = -1, y1 = -1;
    for (int y = 0; y < shot->height; ++y)
        for (int x = 0; x < shot->width; ++x)
            if (shot->rgb[static_cast<std::size_t>(y * shot->width + x)] == 0x1f6feb) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x),
                y1 = std::max(y1, y);
            }
    if (x1 < 0) return "nothing";
    return "(" + std::to_string(x0) + ", " + std::to_string(y0) + ") to (" + std::to_string(x1) +
           ", " + std::to_string(y1) + ")";
}

// The overlay's page places its own window: sized and moved in logical pixels, shown without
// activation, and the window on the screen is where the commands put it.
TEST(WebKitHost, OverlayWindowCommandsMoveAndSizeTheWindow) {
    XSession x;
    TestEngineServer engine;
    const fs::path home =
        fs::temp_directory_path() / ("velto-wincmd-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home / "tmp");
    Child ui({DRAVEL_UI_HOST_FIXTURE}, program_environment(x, engine, home, "en-US"));
    const fs::path log = home / "data" / "rwn" / "Dravel" / "data" / "logs" / "velto_backend.log";
    const auto logged = [&](std::string_view text) {
        return read_text(log).find(text) != std::string::npos;
    };
    ASSERT_TRUE(wait_for([&] { return logged("[fe:fixture] loaded Hud"); })) << read_text(log);

    std::uint64_t id = 10;
    const auto send = [&](const std::string& cmd, Json args) {
        args["label"] = "Hud";
        engine.send_request(0, VlRequest{"/vlf/fixture/command", RequestMethod::post,
                                         Json{{"window", "Hud"}, {"cmd", cmd}, {"args", args}},
                                         Json{{"request_id", id++}}});
    };
    const auto command = [&](std::string cmd, Json args, std::string_view expect) {
        send(cmd, std::move(args));
        const std::string line = "[fe:fixture] command " + cmd + " " + std::string(expect);
        EXPECT_TRUE(wait_for([&] { return logged(line); })) << line << "\n" << read_text(log);
    };
    // The host answers geometry from what GTK has been told by the window manager's configure
    // notification, which may come after the window is seen on the screen: a query is asked
    // again (each try waiting for its own answer) until it gives the expected one.
    const auto answers = [&](const std::string& cmd) {
        const std::string text = read_text(log), line = "[fe:fixture] command " + cmd + " ";
        std::size_t n = 0;
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    };
    const auto query = [&](const std::string& cmd, std::string_view expect) {
        const std::string line = "[fe:fixture] command " + cmd + " " + std::string(expect);
        EXPECT_TRUE(wait_for([&] {
            const std::size_t before = answers(cmd);
            send(cmd, Json::object());
            return wait_for([&] { return answers(cmd) > before; }, std::chrono::seconds(10)) &&
                   logged(line);
        })) << line
            << "\n"
            << read_text(log);
    };
    command("set_window_size", Json{{"width", 300}, {"height", 200}}, "-> null");
    command("set_window_position", Json{{"x", 100}, {"y", 50}}, "-> null");
    command("set_window_ignore_cursor_events", Json{{"ignore", true}}, "-> null");
    command("show_window_no_activate", Json::object(), "-> null");

    // The page's background fills 300 x 200 pixels with their top-left corner at (100, 50).
    std::optional<Screenshot> shot;
    const auto at = [&](int px, int py) {
        return shot->rgb[static_cast<std::size_t>(py * shot->width + px)];
    };
    ASSERT_TRUE(wait_for(
        [&] {
            shot = x.screenshot();
            return shot && at(105, 55) == 0x1f6feb && at(395, 245) == 0x1f6feb;
        },
        std::chrono::seconds(20)))
        << "the Hud is not at (100, 50) with 300 x 200; its colour covers " << blue_box(shot);
    EXPECT_NE(at(95, 55), 0x1f6feb);
    EXPECT_NE(at(405, 245), 0x1f6feb);
    EXPECT_NE(at(105, 255), 0x1f6feb);
    EXPECT_LE(shot->count(0x1f6feb), 300u * 200u);
    EXPECT_GT(shot->count(0x1f6feb), 300u * 200u / 2);
    // With the pointer passing through, a press on the Hud does not reach its page; without, it
    // does.
    const auto press = [&] {
        const std::string cmd = "DISPLAY=" + x.display() + " xdotool mousemove 250 150 click 1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    };
    press();
    query("window_inner_size", R"(-> {"width":300,"height":200})");
    EXPECT_FALSE(logged("[fe:fixture] pressed Hud")) << "the press reached the Hud";
    command("set_window_ignore_cursor_events", Json{{"ignore", false}}, "-> null");
    // The new input shape reaches the X server after the answer, so a press may still pass
    // through: press again until one arrives.
    EXPECT_TRUE(wait_for([&] {
        press();
        return wait_for([&] { return logged("[fe:fixture] pressed Hud at 150,100"); },
                        std::chrono::seconds(1));
    })) << read_text(log);
    query("window_outer_position", R"(-> {"x":100,"y":50})");
    command("window_current_monitor", Json::object(),
            R"(-> {"name":"screen","position":{"x":0,"y":0},"size":{"width":1280,"height":1024},)"
            R"("scaleFactor":1})");

    command("hide_window_no_activate", Json::object(), "-> null");
    ASSERT_TRUE(wait_for([&] {
        shot = x.screenshot();
        return shot && shot->count(0x1f6feb) == 0;
    })) << "the Hud is still shown";

    engine.send_request(
        0, VlRequest{"/vlb/exit", RequestMethod::put, Json::object(), Json{{"request_id", id++}}});
    EXPECT_EQ(ui.wait(std::chrono::seconds(60)), 0);
    fs::remove_all(home);
}

// The real program with its built pages: the Preferences window renders the preferences frame
// under the pages' policy, its page asks the engine for the environment, and an engine push
// reaches the page, which asks the engine again.
TEST(WebKitHost, PreferencesLoadsTheBuiltPagesAndTalksToTheEngine) {
    XSession x;
    TestEngineServer engine;
    engine.set_handler([](const VlRequest& r) -> std::optional<VlResponse> {
        Json data = Json{{"echo", r.path}};
        if (r.path == "/vle/environment")
            data = Json{{"host_app_version", "3.1.1.0"}, {"host_app_build_number", 12478},
                        {"log_level", "Debug"},          {"log_dir", "/tmp/logs"},
                        {"app_data_dir", "/tmp"},        {"db_dir", "/tmp/db"}};
        return VlResponse{0, "Ok", Json::object(), data};
    });
    const fs::path home = fs::temp_directory_path() / ("velto-pages-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home / "tmp");
    Child ui({DRAVEL_UI_PROGRAM}, program_environment(x, engine, home, "zh-CN"));
    const fs::path log = home / "data" / "rwn" / "Dravel" / "data" / "logs" / "velto_backend.log";
    ASSERT_TRUE(engine.wait_request([](const VlRequest& r) { return r.path == "/vle/ws-connect"; },
                                    std::chrono::seconds(30)))
        << read_text(log);

    const auto opened = Clock::now();
    engine.send_request(0, VlRequest{"/vlb/window/activate", RequestMethod::put,
                                     Json{{"window", "Preferences"}, {"data", Json::object()}},
                                     Json{{"request_id", 1}}});
    // The frame reads the environment once it is mounted.
    auto env = engine.wait_request([](const VlRequest& r) { return r.path == "/vle/environment"; },
                                   std::chrono::seconds(60));
    ASSERT_TRUE(env) << read_text(log);
    const long first_request_ms = ms_since(opened);
    EXPECT_EQ(env->headers["origin"], "velto_backend");
    EXPECT_EQ(env->method, RequestMethod::get);

    // The side menu's background (#fafafa) covers most of its 220 x 660 logical pixels.
    std::optional<Screenshot> shot;
    ASSERT_TRUE(wait_for(
        [&] {
            shot = x.screenshot();
            return shot && shot->count(0xfafafa) > 220u * 660u / 2;
        },
        std::chrono::seconds(20)))
        << "the preferences frame was not painted; " << (shot ? shot->count(0xfafafa) : 0)
        << " menu pixels\n"
        << read_text(log);
    const long painted_ms = ms_since(opened);
    const std::uint64_t pss_three = pss_kib_of_tree(ui.pid());

    engine.send_request(0, VlRequest{"/vlf/config/reloaded", RequestMethod::post,
                                     Json{{"window", "Preferences"}}, Json{{"request_id", 2}}});
    EXPECT_TRUE(engine.wait_request([](const VlRequest& r) { return r.path == "/vle/config"; },
                                    std::chrono::seconds(30)))
        << read_text(log);
    EXPECT_TRUE(
        engine.wait_request([](const VlRequest& r) { return r.path == "/vle/config/status"; },
                            std::chrono::seconds(30)))
        << read_text(log);

    engine.send_request(
        0, VlRequest{"/vlb/exit", RequestMethod::put, Json::object(), Json{{"request_id", 3}}});
    EXPECT_EQ(ui.wait(std::chrono::seconds(60)), 0);
    std::cout << "figures: activation to the page's first request " << first_request_ms
              << " ms, to the painted frame " << painted_ms
              << " ms; PSS with Toast, Hud and Preferences " << pss_three / 1024 << " MiB\n";
    ::testing::Test::RecordProperty("preferences_first_request_ms",
                                    std::to_string(first_request_ms));
    fs::remove_all(home);
}

// A colour as #rrggbb, for a failure's message.
std::string colour_text(std::uint32_t colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", colour);
    return text;
}

// A window of ours is mapped only once its page has painted: from the moment GTK first draws it,
// its own picture is the page, never GTK's blank window background (#f6f5f4), at the window's
// size; and, asked for, it has the keyboard focus. Opened as in daily use (once the program has
// started and its overlays' pages are ready), and as the first window of a cold start (asked
// for as soon as the program has connected: the first page of a new web process).
class AWindowShowsOnlyOnceItsPageHasPainted : public ::testing::TestWithParam<bool> {};

TEST_P(AWindowShowsOnlyOnceItsPageHasPainted, FromItsFirstPicture) {
    const bool at_start = GetParam();
    XSession x;
    TestEngineServer engine;
    const fs::path home = fresh_home("velto-painted");
    Child ui({DRAVEL_UI_PROGRAM}, program_environment(x, engine, home, "en-US"));
    const fs::path log = log_in(home);
    if (at_start) {
        ASSERT_TRUE(
            engine.wait_request([](const VlRequest& r) { return r.path == "/vle/ws-connect"; },
                                std::chrono::seconds(60)))
            << read_text(log);
    } else {
        ASSERT_TRUE(wait_for([&] {
            return occurrences(log, "the page of Toast is ready") > 0 &&
                   occurrences(log, "the page of Hud is ready") > 0;
        })) << read_text(log);
    }

    const auto opened = Clock::now();
    engine.send_request(0, VlRequest{"/vlb/window/activate", RequestMethod::put,
                                     Json{{"window", "CheatSheet"}, {"data", Json::object()}},
                                     Json{{"request_id", 1}}});
    // Every picture the window shows in its first two seconds, read from the X server as fast
    // as it gives them from the moment the window is viewable (about every 40 ms on a quiet
    // machine). A picture of one colour is unpainted. Before GTK's first draw of the mapped
    // window the server shows its own grey (about one frame on a quiet machine, longer on a
    // loaded one); what must never show is GTK's blank background, nor an unpainted picture
    // once the page was seen.
    const FirstPictures seen =
        first_pictures(x, "Cheat Sheet", std::chrono::seconds(60), std::chrono::milliseconds(2000));
    ASSERT_FALSE(seen.pictures.empty()) << "the Cheat Sheet never showed\n" << read_text(log);
    const auto ms_between = [](Clock::time_point from, Clock::time_point to) {
        return long(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
    };
    const long shown_ms = ms_between(opened, seen.taken.front());
    constexpr std::uint32_t GTK_BLANK = 0xf6f5f4;
    const auto unpainted = [](const Screenshot& picture) {
        return picture.commonest().second * 1000 >= picture.rgb.size() * 999;
    };
    std::string colours;  // each picture's time, commonest colour and its share, in order
    std::string fault;
    bool page_seen = false;
    for (std::size_t i = 0; i < seen.pictures.size(); ++i) {
        const Screenshot& picture = seen.pictures[i];
        const auto [colour, n] = picture.commonest();
        const long at = ms_between(seen.taken.front(), seen.taken[i]);
        colours += " +" + std::to_string(at) + "ms " + colour_text(colour) + ":" +
                   std::to_string(n * 100 / picture.rgb.size()) + "%";
        if (unpainted(picture) && fault.empty()) {
            if (colour == GTK_BLANK)
                fault = "GTK's blank background at +" + std::to_string(at) + " ms";
            else if (page_seen)
                fault = "unpainted again at +" + std::to_string(at) + " ms";
        }
        page_seen = page_seen || !unpainted(picture);
    }
    EXPECT_TRUE(fault.empty()) << "the window stood unpainted: " << fault
                               << "; pictures:" << colours;
    // Painted in the end, however loaded the machine.
    std::optional<Screenshot> picture;
    EXPECT_TRUE(wait_for([&] {
        const auto id = viewable_window(x, "Cheat Sheet");
        picture = id ? window_picture(x, *id) : std::nullopt;
        return picture && !unpainted(*picture);
    })) << "the window is unpainted; its pictures:"
        << colours;
    ASSERT_TRUE(picture);
    const Screenshot& last = *picture;
    EXPECT_EQ(last.width, 1080);
    EXPECT_EQ(last.height, 920);
    const std::optional<std::string> id = viewable_window(x, "Cheat Sheet");
    ASSERT_TRUE(id) << "the Cheat Sheet is no longer shown";
    std::string focused;
    EXPECT_TRUE(wait_for(
        [&] {
            focused = focused_window(x);
            return focused == *id;
        },
        std::chrono::seconds(10)))
        << "the focus is on " << focused << ", not on the Cheat Sheet " << *id;

    engine.send_request(
        0, VlRequest{"/vlb/exit", RequestMethod::put, Json::object(), Json{{"request_id", 2}}});
    EXPECT_EQ(ui.wait(std::chrono::seconds(60)), 0);
    std::cout << "figures: activation to the Cheat Sheet shown " << shown_ms << " ms"
              << (at_start ? " (at the start)" : "") << "; " << seen.pictures.size()
              << " pictures in its first 2 s:" << colours << "\n";
    fs::remove_all(home);
}

INSTANTIATE_TEST_SUITE_P(WebKitHost, AWindowShowsOnlyOnceItsPageHasPainted,
                         ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "AtTheStart" : "InDailyUse");
                         });

// A window whose page never says it is ready (the stand-in Cheat Sheet page) shows all the same,
// once the host has waited for its page as long as it does, and the host says so once.
TEST(WebKitHost, AWindowWhosePageNeverSaysItIsReadyShowsAfterABoundedWait) {
    XSession x;
    TestEngineServer engine;
    const fs::path home = fresh_home("velto-unready");
    Child ui({DRAVEL_UI_HOST_FIXTURE}, program_environment(x, engine, home, "en-US"));
    const fs::path log = log_in(home);
    const std::string warning =
        "the page of CheatSheet has not drawn within 5000 ms; its window shows unpainted";
    const auto count = [&](std::string_view text) { return occurrences(log, text); };
    ASSERT_TRUE(wait_for([&] { return count("[fe:fixture] loaded Hud") > 0; })) << read_text(log);

    const auto opened = Clock::now();
    engine.send_request(0, VlRequest{"/vlb/window/activate", RequestMethod::put,
                                     Json{{"window", "CheatSheet"}, {"data", Json::object()}},
                                     Json{{"request_id", 1}}});
    ASSERT_TRUE(wait_for([&] { return count("[fe:fixture] silent page loaded") > 0; }))
        << read_text(log);
    ASSERT_TRUE(wait_for([&] { return viewable_window(x, "Cheat Sheet").has_value(); }))
        << "the Cheat Sheet never showed\n"
        << read_text(log);
    EXPECT_GE(ms_since(opened), 5000) << "it showed before the host had waited for its page";
    engine.send_request(
        0, VlRequest{"/vlb/exit", RequestMethod::put, Json::object(), Json{{"request_id", 2}}});
    EXPECT_EQ(ui.wait(std::chrono::seconds(60)), 0);
    EXPECT_EQ(count(warning), 1u) << read_text(log);
    fs::remove_all(home);
}

}  // namespace
}  // namespace velto::test

namespace velto::test {
namespace {

TEST(WebKitHost, BadStartSettingsEndWith101AndNoWindow) {
    XSession x;
    const fs::path home =
        fs::temp_directory_path() / ("velto-badstart-" + std::to_string(::getpid()));
    fs::remove_all(home);
    const struct {
        std::string name, value;
    } cases[] = {{"LOG_LEVEL", "verbose"}, {"SOCKET_PORT", "80a"}, {"SOCKET_PORT", "65536"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + "=" + c.value);
        Child ui({DRAVEL_UI_PROGRAM}, {{"DISPLAY", x.display()},
                                       {"XDG_DATA_HOME", (home / "data").string()},
                                       {c.name, c.value}});
        EXPECT_EQ(ui.wait(std::chrono::seconds(60)), 101);
        const fs::path log =
            home / "data" / "rwn" / "Dravel" / "data" / "logs" / "velto_backend.log";
        EXPECT_FALSE(fs::exists(log)) << "nothing was logged";
    }
    fs::remove_all(home);
}

}  // namespace
}  // namespace velto::test
