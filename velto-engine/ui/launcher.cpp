/*
 * Starts the UI program when it has no session with the engine's socket server, and waits until
 * that session exists. A launch finds the program, looks for a session, claims a flag that keeps
 * other launches out, waits for the engine's services, subscribes to the session signal, and only
 * then starts the program. The program gets the port and token it needs to connect through its
 * environment. Success therefore means that a UI session was registered, not merely that a process
 * was started.
 */
#include "velto-engine/ui/launcher.hpp"

#include <fmt/format.h>

#include "velto-engine/app/app.hpp"
#include "velto-engine/event_emitter/event_emitter.hpp"
#include "velto-engine/shell_info/shell_info.hpp"
#include "velto-engine/socket_server/server_token.hpp"
#include "velto-lib/async/time.hpp"
#include "velto-lib/log/log.hpp"
#include "velto-lib/updater/dv_version.hpp"

namespace velto_engine::ui::launcher {

namespace {
constexpr std::string_view TARGET = "velto_engine::ui::launcher";
constexpr std::string_view APP_TARGET = "velto_engine::app";
namespace ss = socket_server;
namespace ev = event_emitter;
using velto_lib::Error;
using velto_lib::async::Task;

// Log lines are written outside the coroutine bodies: GCC 12 miscompiles format strings there.
void log_debug(std::string_view target, std::string_view text) {
    // The text goes in as an argument, so braces inside it are printed and not read as format
    // fields.
    VLOG_DEBUG(target, "{}", text);
}
void log_session_failed(std::string_view outcome) {
    VLOG_ERROR(TARGET, "session connected FAIL -> {}, {}", ss::UI_ORIGIN, outcome);
}
void log_connected() {
    VLOG_DEBUG(TARGET, "session connected -> {}", ss::UI_ORIGIN);
}
void log_not_ready(std::chrono::milliseconds limit) {
    VLOG_ERROR(APP_TARGET, "velto engine is not ready after {} ms", limit.count());
}

// Clears the flag on every way out of a launch.
struct LaunchingFlag {
    // Refers to the launcher's own flag, so the launcher must outlive the launch. As a local of
    // the coroutine it also runs its destructor if the coroutine is destroyed while suspended.
    std::atomic<bool>& flag;
    ~LaunchingFlag() { flag.store(false); }
};

// Missing app info, a relative path and a path that is no folder all give the same error. Whether
// the program file exists inside the folder is not checked here.
std::expected<std::filesystem::path, Error> default_program() {
    const auto* info = shell_info::DRAVEL_APP_INFO.try_get();
    if (!info) return std::unexpected(Error(std::string(BAD_APP_DIR)));
    const std::filesystem::path folder(info->velto_app_dir);
    std::error_code ec;
    // With the error code overload, a path that cannot be examined counts as no folder instead of
    // throwing.
    if (!folder.is_absolute() || !std::filesystem::is_directory(folder, ec))
        return std::unexpected(Error(std::string(BAD_APP_DIR)));
    const std::filesystem::path program = folder / velto_os::UI_PROGRAM_FILE;
    VLOG_DEBUG(TARGET, "velto_app_url: file://{}", program.generic_string());
    VLOG_DEBUG(TARGET, "velto_path_str: {}", program.string());
    return program;
}

// Never waits: if there is no app yet, or its status cannot be read right now, the answer is
// false.
bool is_ready() {
    auto app = app::try_app();
    if (!app) return false;
    auto status = app->status->try_read();
    return status && (*status)->is_services_ready;
}

// Needs an existing app, since the pointer is used unchecked; app_then_ready sees to that.
Task<bool> ready_once_announced() {
    auto app = app::try_app();
    // Subscribe first, read the status second. The other way round, an announcement made between
    // the two steps would be missed and the loop would wait for an event that had already passed.
    auto events = ev::take_receiver(ev::emitter_internal(), ev::EventKind::AppStatusChanged);
    if ((*co_await app->status->read()).is_services_ready) co_return true;
    log_debug(APP_TARGET, "waiting for velto engine to start...services are not ready yet");
    for (;;) {
        auto event = co_await events.recv();
        if (!event) co_return is_ready();  // closed or lagged: look once more
        if (std::holds_alternative<ev::AppReady>(*event)) co_return true;
    }
}

// Polls for the app every 50 ms, then waits for events. It has no time limit of its own;
// wait_for_engine_ready sets one around it.
Task<bool> app_then_ready() {
    while (!app::try_app()) {
        log_debug(APP_TARGET, "waiting for velto engine to start...APP is None yet");
        co_await velto_lib::async::sleep_for(std::chrono::milliseconds(50));
    }
    co_return co_await ready_once_announced();
}
}  // namespace

UiLauncher::UiLauncher(Options options) : options_(std::move(options)) {}

Task<std::expected<void, Error>> UiLauncher::run_velto_if_not() {
    // Looked up before the session check, so a bad app folder fails the call even when the UI is
    // already connected.
    auto program = options_.program();
    if (!program) co_return std::unexpected(std::move(program.error()));
    {
        // The block ends the read lock before the long waits below; the write lock taken later
        // must not find it still held.
        auto state = co_await options_.registry->state.read();
        if (state->origin_sessions.contains(ss::UI_ORIGIN)) {
            log_debug(TARGET, "velto is running");
            co_return std::expected<void, Error>{};
        }
    }
    // exchange sets the flag and returns its old value in one step, so of two callers arriving
    // together only one sees false and goes on. The other gets an error at once and does not wait
    // for the launch.
    if (launching_.exchange(true)) {
        log_debug(TARGET, "velto is launching");
        co_return std::unexpected(Error(std::string(LAUNCHING_ELSEWHERE)));
    }
    // Created only after the flag was won; a refused caller must not clear the flag of the launch
    // in progress.
    const LaunchingFlag clear{launching_};
    log_debug(TARGET, "velto is not running, run it");
    if (!co_await options_.engine_ready(options_.engine_ready_wait)) {
        log_not_ready(options_.engine_ready_wait);
        co_return std::unexpected(Error(std::string(ENGINE_NOT_READY)));
    }
    log_debug(APP_TARGET, "velto engine is ready!");
    // Optional because the waiter is made under the lock but used after the lock is released.
    std::optional<ss::ConnectWaiter> waiter;
    {
        auto state = co_await options_.registry->state.write();
        // A session that registered during the wait for the engine needs no launch.
        if (state->origin_sessions.contains(ss::UI_ORIGIN)) co_return std::expected<void, Error>{};
        // Check and subscription share one write lock, so no session can register unseen between
        // them.
        waiter.emplace(ss::subscribe_session_connected(*state, ss::UI_ORIGIN));
    }
    // Started after subscribing, so even a UI that connects at once is noticed. A failed start is
    // only logged; the caller learns of it when the session wait runs out.
    launch_ui_program(*program, options_.environment());
    log_debug(TARGET, "run_velto_if_not 1");
    // Two layers of result: the outer one is empty when the time is up, the inner one holds an
    // error when the waiter itself failed.
    auto signal = co_await velto_lib::async::timeout(options_.session_wait, waiter->recv());
    if (!signal) {
        log_session_failed("Elapsed(())");
        co_return std::unexpected(Error(std::string(SESSION_FAILED)));
    }
    if (!*signal) {
        log_session_failed(std::string(velto_lib::async::name(signal->error().kind)));
        co_return std::unexpected(Error(std::string(SESSION_FAILED)));
    }
    log_connected();
    co_return std::expected<void, Error>{};
}

// One launcher for the process, built on the first call. Callers share its flag, which is what
// keeps their launches from overlapping.
UiLauncher& ui_launcher() {
    static UiLauncher launcher(UiLauncher::Options{
        .registry = ss::session_registry(),
        .program = default_program,
        .engine_ready = wait_for_engine_ready,
        .environment = ui_environment,
    });
    return launcher;
}

Task<std::expected<void, Error>> run_velto_if_not() {
    co_return co_await ui_launcher().run_velto_if_not();
}

Task<bool> wait_for_engine_ready(std::chrono::milliseconds limit) {
    auto ready = co_await velto_lib::async::timeout(limit, app_then_ready());
    // False covers both ways to fail: the limit passed, or the event stream ended while the
    // services were not ready.
    co_return ready.has_value() && *ready;
}

// Without app info the language falls back to en-US and the version is empty. A locale other than
// zh_CN also becomes en-US.
velto_os::EnvironmentAdditions ui_environment() {
    const auto* info = shell_info::DRAVEL_APP_INFO.try_get();
    const bool chinese = info && info->locale == shell_info::AppLocale::zh_CN;
    return {
        {"SOCKET_PORT", std::to_string(ss::server_port())},
        {"SOCKET_TOKEN", ss::server_token()},
        {"LOCALE", chinese ? "zh-CN" : "en-US"},
        {"HOST_APP_VERSION", info ? velto_lib::updater::format_version(info->version) : ""},
    };
}

void launch_ui_program(const std::filesystem::path& path,
                       const velto_os::EnvironmentAdditions& environment) {
    const std::string text = path.string();
    VLOG_DEBUG(TARGET, "going to launch dravelUI -> {}", text);
    if (auto started = velto_os::start_program_with_environment(text, environment); !started) {
        VLOG_ERROR(TARGET, "failed to run velto app -> {}, arg -> {}", started.error().message,
                   text);
        return;
    }
    VLOG_INFO(TARGET, "launch dravelUI success!");
}

}  // namespace velto_engine::ui::launcher
