// The real program in daily use, against the local test engine under Xvfb: the engine's close
// frames, a page request that the engine takes long to answer, an engine push that comes while
// the page starts, the one web process of every window, and toasts answered only once their page
// has them; the libraries the program maps, and the environment of its web process.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "../test_engine_server.hpp"
#include "test-support/test_paths.hpp"
#include "x_session.hpp"

namespace velto::test {
namespace {

using velto_lib::json::Json;
using velto_lib::socket::RequestMethod;
namespace fs = std::filesystem;

// One run of a UI program on its own display and in a home of its own, against `engine`.
struct UiRun {
    // `more` is added to (and overrides) the program's environment; `prepare` runs once the home
    // exists, before the program starts.
    UiRun(const char* program, TestEngineServer& engine, std::string_view name,
          std::string log_level = "Debug", std::map<std::string, std::string> more = {},
          const std::function<void(const fs::path&)>& prepare = {})
        : home(home_of(name)) {
        fs::remove_all(home);
        fs::create_directories(home / "tmp");
        if (prepare) prepare(home);
        std::map<std::string, std::string> env{{"DISPLAY", x.display()},
                                               {"SOCKET_PORT", std::to_string(engine.port())},
                                               {"SOCKET_TOKEN", engine.token()},
                                               {"LOCALE", "en-US"},
                                               {"HOST_APP_VERSION", "3.1.1.0"},
                                               {"LOG_LEVEL", log_level},
                                               {"XDG_DATA_HOME", (home / "data").string()},
                                               {"TMPDIR", (home / "tmp").string()},
                                               {"GDK_BACKEND", "x11"},
                                               {"NO_AT_BRIDGE", "1"}};
        for (auto& [key, value] : more) env[key] = std::move(value);
        ui.emplace(std::vector<std::string>{program}, env);
    }
    ~UiRun() {
        ui.reset();
        fs::remove_all(home);
    }

    // The home of a run named `name`.
    static fs::path home_of(std::string_view name) {
        return fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()));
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

// The engine's first key-sequence push comes as soon as DravelUI connects, while the Hud's page
// is still starting: the page's listener gets it once mounted, and the Hud shows.
TEST(WebKitUiLife, TheHudShowsAPushSentWhileItsPageStarts) {
    TestEngineServer engine;
    UiRun run(DRAVEL_UI_PROGRAM, engine, "velto-hud-early");
    ASSERT_TRUE(engine.wait_request(is_ws_connect, std::chrono::seconds(60))) << run.log();
    const Json candidate{{"segment", "1"}, {"label", "One"}, {"is_prefix", false}};
    engine.send_request(0, VlRequest{"/vlf/key-sequence/progress", RequestMethod::post,
                                     Json{{"window", "Hud"},
                                          {"matched", Json::array({"caps"})},
                                          {"candidates", Json::array({candidate})},
                                          {"outcome", "InFlight"},
                                          {"timeout_active", false},
                                          {"container_rect", nullptr},
                                          {"screen_rect", nullptr},
                                          {"timeout_ms", 1000},
                                          {"emit_seq", 0},
                                          {"emit_epoch", 1}},
                                     Json{{"request_id", 1}}});
    EXPECT_TRUE(within(std::chrono::seconds(60), [&] { return shows_window(run.x, "Hud"); }))
        << "the Hud never showed the push\n"
        << run.log();
}

// Preferences opened, shown, then (once the overlays' pages are ready, their loads done) closed
// and opened again until it shows.
void open_close_and_open_preferences(UiRun& run, TestEngineServer& engine) {
    ASSERT_TRUE(engine.wait_request(is_ws_connect, std::chrono::seconds(60))) << run.log();
    std::uint64_t next_id = 1;
    const auto send = [&](std::string path) {
        engine.send_request(0, VlRequest{std::move(path), RequestMethod::put,
                                         Json{{"window", "Preferences"}, {"data", Json::object()}},
                                         Json{{"request_id", next_id++}}});
    };
    const auto preferences_shown = [&] { return shows_window(run.x, "Preferences"); };
    send("/vlb/window/activate");
    ASSERT_TRUE(within(std::chrono::seconds(60), preferences_shown)) << run.log();
    ASSERT_TRUE(within(std::chrono::seconds(60), [&] {
        return run.logged("the page of Toast is ready") && run.logged("the page of Hud is ready");
    })) << run.log();
    send("/vlb/window/close");
    ASSERT_TRUE(within(std::chrono::seconds(30), [&] { return !preferences_shown(); }))
        << run.log();
    send("/vlb/window/activate");
    ASSERT_TRUE(within(std::chrono::seconds(60), preferences_shown)) << run.log();
}

// Every window's view joins the one web process: also a window opened again after the first
// window made, whose view the others had joined, was closed (the overlays' pages run on in it).
TEST(WebKitUiLife, AWindowOpenedAgainAfterTheFirstOneClosedJoinsTheOneWebProcess) {
    TestEngineServer engine;
    UiRun run(DRAVEL_UI_PROGRAM, engine, "velto-one-process");
    ASSERT_NO_FATAL_FAILURE(open_close_and_open_preferences(run, engine));
    constexpr std::string_view WEB_PROCESS = "WebKitWebProces";  // its name, cut to 15 bytes
    EXPECT_EQ(processes_below(run.ui->pid(), WEB_PROCESS).size(), 1u) << run.log();
}

// The addresses the host served (its trace lines) from the `nth` request for `document` (0 the
// first) to that window's next "is ready", the document first.
std::vector<std::string> served_for(const std::string& log, std::string_view document,
                                    std::string_view label, int nth) {
    std::vector<std::string> served;
    std::istringstream lines(log);
    const std::string ready = fmt::format("the page of {} is ready", label);
    int seen = -1;
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find("served dravelui://app");
        if (at != std::string::npos) {
            std::string address = line.substr(at + 21, line.find(' ', at + 21) - at - 21);
            if (address == document) ++seen;
            if (seen == nth) served.push_back(std::move(address));
        } else if (seen == nth && line.find(ready) != std::string::npos) {
            break;
        }
    }
    return served;
}

// A window's page asks for each of its files once (a preloaded module is not fetched again by
// its import), and the window opened again asks for its document alone: the web process keeps
// the files in memory.
TEST(WebKitUiLife, AWindowsFilesAreAskedForOnceAndNotAgainWhenItOpensAgain) {
    TestEngineServer engine;
    UiRun run(DRAVEL_UI_PROGRAM, engine, "velto-served-once", "Trace");
    ASSERT_NO_FATAL_FAILURE(open_close_and_open_preferences(run, engine));

    const std::string log = run.log();
    const auto first = served_for(log, "/preferences/general", "Preferences", 0);
    ASSERT_GT(first.size(), 10u) << log;  // the document, its scripts, sheets and fonts
    auto sorted = first;
    std::ranges::sort(sorted);
    const auto twice = std::ranges::adjacent_find(sorted);
    EXPECT_EQ(twice, sorted.end()) << "asked for twice: " << *twice << "\n" << log;
    EXPECT_EQ(served_for(log, "/preferences/general", "Preferences", 1),
              std::vector<std::string>{"/preferences/general"})
        << log;
}

// The inodes of the TCP connections to `port` on 127.0.0.1 (the client sides).
std::vector<std::string> connections_to(std::uint16_t port) {
    std::vector<std::string> inodes;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    const std::string remote = fmt::format("0100007F:{:04X}", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, rem, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> rem >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        if (rem == remote) inodes.push_back(inode);
    }
    return inodes;
}

// Preferences shown by a run of DravelUI against `engine` (its web process has started).
void show_preferences(UiRun& run, TestEngineServer& engine) {
    ASSERT_TRUE(engine.wait_request(is_ws_connect, std::chrono::seconds(60))) << run.log();
    engine.send_request(0, VlRequest{"/vlb/window/activate", RequestMethod::put,
                                     Json{{"window", "Preferences"}, {"data", Json::object()}},
                                     Json{{"request_id", 1}}});
    ASSERT_TRUE(within(std::chrono::seconds(60), [&] {
        return shows_window(run.x, "Preferences");
    })) << run.log();
}

// Whether process `pid` holds the socket of `inode`.
bool holds_socket(pid_t pid, const std::string& inode) {
    std::error_code ec;
    const std::string wanted = "socket:[" + inode + "]";
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code link_ec;
        if (fs::read_symlink(fd.path(), link_ec).string() == wanted) return true;
    }
    return false;
}

// The engine link's socket is DravelUI's alone: a web or network process of WebKit that held it
// would keep the link open after DravelUI ended, and the engine would send its next request to
// a program that is gone.
TEST(WebKitUiLife, TheEngineLinksSocketIsNotHeldByTheWebProcesses) {
    TestEngineServer engine;
    UiRun run(DRAVEL_UI_PROGRAM, engine, "velto-link-socket");
    ASSERT_NO_FATAL_FAILURE(show_preferences(run, engine));
    std::vector<std::string> link;
    for (const std::string& inode : connections_to(engine.port()))
        if (holds_socket(run.ui->pid(), inode)) link.push_back(inode);
    ASSERT_EQ(link.size(), 1u) << "DravelUI's connections to the engine";
    const std::vector<pid_t> below = processes_below(run.ui->pid(), "WebKit");
    ASSERT_FALSE(below.empty()) << "DravelUI runs no WebKit process";
    for (const pid_t pid : below) EXPECT_FALSE(holds_socket(pid, link[0])) << "process " << pid;
}

// The program maps no library that only the engine's facilities call (the HTTP client's libcurl,
// SHA-256's libcrypto): loaded at start, they took memory no window uses.
TEST(WebKitUiLife, TheProgramLoadsNoLibraryItHasNoUseFor) {
    TestEngineServer engine;
    UiRun run(DRAVEL_UI_PROGRAM, engine, "velto-libraries");
    ASSERT_NO_FATAL_FAILURE(show_preferences(run, engine));
    const std::string maps = read_text("/proc/" + std::to_string(run.ui->pid()) + "/maps");
    ASSERT_NE(maps.find("libwebkit2gtk"), std::string::npos) << "no maps read:\n" << maps;
    const struct {
        std::string_view library;
        std::string_view why;
    } unused[] = {
        {"/libcurl", "the engine's"},
        {"/libcrypto.", "the engine's"},
        // No window composites: the web process draws, the program shows its pictures.
        {"/dri/", "a graphics driver"},
        {"/libLLVM", "a graphics driver's compiler"},
    };
    for (const auto& [library, why] : unused)
        EXPECT_EQ(maps.find(library), std::string::npos)
            << library << " (" << why << ") is mapped:\n"
            << maps;
}

// The web process runs the pages' scripts without JavaScriptCore's optimising compilers, and
// compiles a function to baseline code only once it is hot; WebKit has no GPU buffer-sharing
// renderer to check the GPU for before the first view (no window composites; the check loaded the
// GPU's driver, about 100 ms of a cold open): the program sets them in the environment it and its
// web process start with.
TEST(WebKitUiLife, TheWebProcessStartsWithTheProgramsWebKitOptions) {
    TestEngineServer engine;
    UiRun run(DRAVEL_UI_PROGRAM, engine, "velto-jit-tiers");
    ASSERT_NO_FATAL_FAILURE(show_preferences(run, engine));
    const std::vector<pid_t> web = processes_below(run.ui->pid(), "WebKitWebProces");
    ASSERT_EQ(web.size(), 1u) << run.log();
    const std::string environment = read_text("/proc/" + std::to_string(web[0]) + "/environ");
    ASSERT_NE(environment.find("DISPLAY="), std::string::npos) << "no environment read";
    for (const std::string_view option :
         {"JSC_useDFGJIT=false", "JSC_useFTLJIT=false", "JSC_thresholdForJITAfterWarmUp=20000",
          "JSC_thresholdForJITSoon=20000", "WEBKIT_DISABLE_DMABUF_RENDERER=1", "GDK_GL=disable",
          "WEBKIT_WEB_RENDER_DEVICE_FILE=/dev/null/none"})
        EXPECT_NE(environment.find(std::string(option) + '\0'), std::string::npos)
            << option << " is not in the web process's environment";
}

// The programs the program starts, the file manager that shows a keymap's folder and the browser
// that opens an outside link, get the environment it was started with: not the options it set
// for GTK and WebKit, while an option the user had set already stays theirs. Each is a script
// here that writes the environment it was given; the page that asked is answered.
TEST(WebKitUiLife, TheProgramsItStartsGetTheEnvironmentItWasStartedWith) {
    const struct {
        const char* program;  // the script's name, in a folder of its own on PATH
        std::string cmd;
        Json args;
    } cases[] = {
        {"xdg-open", "reveal_path_in_file_manager", Json{{"path", "/tmp/keymap.json"}}},
        {"velto-test-browser", "shell_open", Json{{"url", "https://example.invalid/"}}},
    };
    const auto prepare = [](const fs::path& home) {
        fs::create_directories(home / "bin");
        for (const char* program : {"xdg-open", "velto-test-browser"}) {
            const fs::path script = home / "bin" / program;
            std::ofstream(script) << "#!/bin/sh\nenv -0 > \"$0.tmp\" && mv \"$0.tmp\" \"$0.env\"\n";
            fs::permissions(script, fs::perms::owner_all);
        }
        // The browser of https links, for GIO.
        fs::create_directories(home / "data" / "applications");
        fs::create_directories(home / "config");
        std::ofstream(home / "data" / "applications" / "velto-test-browser.desktop")
            << "[Desktop Entry]\nType=Application\nName=Test browser\nExec="
            << (home / "bin" / "velto-test-browser").string()
            << " %u\nMimeType=x-scheme-handler/https;\n";
        std::ofstream(home / "config" / "mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/https=velto-test-browser.desktop\n";
    };
    TestEngineServer engine;
    const fs::path home = UiRun::home_of("velto-started-programs");
    UiRun run(DRAVEL_UI_HOST_FIXTURE, engine, "velto-started-programs", "Debug",
              {{"PATH", (home / "bin").string() + ":" + std::getenv("PATH")},
               {"XDG_CONFIG_HOME", (home / "config").string()},
               {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}},
              prepare);
    ASSERT_TRUE(within(std::chrono::seconds(60), [&] {
        return run.logged("[fe:fixture] loaded Hud");
    })) << run.log();
    std::uint64_t id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cmd);
        Json args = c.args;
        args["label"] = "Hud";
        engine.send_request(0, VlRequest{"/vlf/fixture/command", RequestMethod::post,
                                         Json{{"window", "Hud"}, {"cmd", c.cmd}, {"args", args}},
                                         Json{{"request_id", id++}}});
        const std::string answered = "[fe:fixture] command " + c.cmd + " -> null";
        EXPECT_TRUE(within(std::chrono::seconds(30), [&] { return run.logged(answered); }))
            << "the page had no answer: " << answered << "\n"
            << run.log();
        const fs::path written = home / "bin" / (std::string(c.program) + ".env");
        ASSERT_TRUE(within(std::chrono::seconds(30), [&] { return fs::exists(written); }))
            << c.program << " was not started\n"
            << run.log();
        const std::string environment = '\0' + read_text(written);
        EXPECT_NE(environment.find(std::string("\0DISPLAY=", 9)), std::string::npos)
            << "no DISPLAY in what it got";
        EXPECT_NE(environment.find(std::string("\0WEBKIT_DISABLE_DMABUF_RENDERER=1\0", 34)),
                  std::string::npos)
            << "the user's own value did not reach it";
        for (const std::string_view option :
             {"JSC_useDFGJIT=", "JSC_useFTLJIT=", "JSC_thresholdForJITAfterWarmUp=",
              "JSC_thresholdForJITSoon=", "GDK_GL=", "WEBKIT_WEB_RENDER_DEVICE_FILE="})
            EXPECT_EQ(environment.find('\0' + std::string(option)), std::string::npos)
                << option << " reached " << c.program;
    }
}

// The number of threads process `pid` runs; 0 when it has gone.
int threads_of(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("Threads:")) return std::atoi(line.c_str() + 8);
    return 0;
}

// A toast is answered Ok once the Toast page has it. While the pages' web process, killed, does
// not come back (its successor is held stopped), a toast is never answered Ok: in the end it is
// answered with the reason. Once the process runs on, the next toast is answered Ok and shown.
TEST(WebKitUiLife, AToastIsAnsweredOkOnlyOnceItsPageHasIt) {
    TestEngineServer engine;
    UiRun run(DRAVEL_UI_PROGRAM, engine, "velto-toast-answer");
    ASSERT_TRUE(engine.wait_request(is_ws_connect, std::chrono::seconds(60))) << run.log();
    std::uint64_t next_id = 1;
    const auto toast = [&](const std::string& message) {
        engine.send_request(
            0, VlRequest{
                   "/vlb/toast/show", RequestMethod::put,
                   Json{{"window", "Toast"},
                        {"data",
                         {{"message", message}, {"duration", 3000}, {"container_rect", nullptr}}}},
                   Json{{"request_id", next_id}}});
        return next_id++;
    };
    const auto answer = [&](std::uint64_t id, std::chrono::seconds limit) {
        return engine.wait_response(
            [id](const VlResponse& r) {
                return r.headers.is_object() && r.headers.contains("request_id") &&
                       r.headers["request_id"] == id;
            },
            limit);
    };
    const auto toast_shown = [&] { return shows_window(run.x, "Toast"); };

    const auto first = answer(toast("first"), std::chrono::seconds(60));
    ASSERT_TRUE(first) << run.log();
    EXPECT_EQ(first->code, 0u) << run.log();
    EXPECT_TRUE(within(std::chrono::seconds(30), toast_shown)) << run.log();
    ASSERT_TRUE(within(std::chrono::seconds(30), [&] { return !toast_shown(); })) << run.log();

    constexpr std::string_view WEB_PROCESS = "WebKitWebProces";  // its name, cut to 15 bytes
    const std::vector<pid_t> killed = processes_below(run.ui->pid(), WEB_PROCESS);
    ASSERT_FALSE(killed.empty()) << "DravelUI runs no web process";
    for (const pid_t pid : killed) ::kill(pid, SIGKILL);
    // Every web process that comes after the killed one is held stopped until the toast is
    // answered: WebKit may start more than one, and one left running would load the page. A
    // process is stopped once it runs threads of its own, past its first handshake with DravelUI
    // (WebKit ends the program when a new web process does not get through that).
    std::mutex stopped_lock;
    std::vector<pid_t> stopped;
    std::atomic<bool> holding = true;
    std::thread holder([&] {
        while (holding) {
            for (const pid_t pid : processes_below(run.ui->pid(), WEB_PROCESS)) {
                const std::lock_guard lock(stopped_lock);
                if (std::ranges::find(killed, pid) == killed.end() &&
                    std::ranges::find(stopped, pid) == stopped.end() && threads_of(pid) > 1 &&
                    ::kill(pid, SIGSTOP) == 0)
                    stopped.push_back(pid);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));  // poll interval
        }
    });
    const auto release = [&] {
        holding = false;
        if (holder.joinable()) holder.join();
        for (const pid_t pid : stopped) ::kill(pid, SIGCONT);
    };
    const bool held = within(std::chrono::seconds(30), [&] {
        const std::lock_guard lock(stopped_lock);
        return !stopped.empty();
    });
    if (!held) release();
    ASSERT_TRUE(held) << "no web process came after the killed one\n" << run.log();

    const auto away = answer(toast("while the pages are away"), std::chrono::seconds(60));
    release();
    ASSERT_TRUE(away) << "the toast was never answered\n" << run.log();
    EXPECT_EQ(away->code, 500u) << "answered as shown while its page was away\n" << run.log();
    EXPECT_EQ(away->data.value("error", ""), "the page of Toast was not ready within 20 s");
    EXPECT_FALSE(toast_shown());

    const auto back = answer(toast("back"), std::chrono::seconds(60));
    ASSERT_TRUE(back) << run.log();
    EXPECT_EQ(back->code, 0u) << run.log();
    EXPECT_TRUE(within(std::chrono::seconds(30), toast_shown)) << run.log();
}

}  // namespace
}  // namespace velto::test
