/*
 * Runs the engine's socket server and lets other code stop it. start_socket_server makes a
 * one-shot stop channel; once the listener is bound, the callback stores the port, parks the
 * sending half in a process-wide slot and reports readiness, while the task stays in serve_local.
 * stop_socket_server spawns a task that takes the sender out of the slot and fires it. That slot
 * is the state start and stop share.
 */
#include "velto-engine/socket_server/local_server.hpp"

#include "velto-engine/app/engine_runtime.hpp"
#include "velto-engine/socket_server/registry_ui_notifier.hpp"
#include "velto-engine/socket_server/server_token.hpp"
#include "velto-lib/async/mutex.hpp"
#include "velto-lib/fatal/fatal.hpp"
#include "velto-lib/log/log.hpp"
#include "velto-lib/socket/port_file.hpp"

namespace velto_engine::socket_server {

namespace {
constexpr std::string_view LOCAL_SERVER_TARGET = "velto_engine::socket_server";
constexpr std::string_view APP_TARGET = "velto_engine::app";
constexpr std::string_view DEV_TARGET = "velto_lib::utils::dev_helpers";
namespace ev = event_emitter;
using velto_lib::async::OneshotSender;
using velto_lib::async::Task;

using ShutdownSlot = velto_lib::async::Mutex<std::optional<OneshotSender<StopSignal>>>;
// Empty until the first bind and again after a stop has taken the sender. The function-local
// static is built once, at first use, even when threads race to it.
ShutdownSlot& shutdown_sender() {
    static ShutdownSlot slot;
    return slot;
}

// Log lines are written outside the coroutine bodies: GCC 12 miscompiles format strings there.
void log_at(std::string_view target, std::string_view text) {
    VLOG_DEBUG(target, "{}", text);
}
void store_port(std::uint16_t port) {
    set_server_port(port);
    (void)server_token();
    if (auto path = velto_lib::socket::socket_port_file())
        VLOG_DEBUG(DEV_TARGET, "store_server_data_to_file, path_port: {}.{}", path->string(),
                   velto_lib::socket::PORT_FILE_NAME_ENGINE);
    // A failed write is only logged: the server goes on with its port known inside the process.
    if (auto stored = velto_lib::socket::store_server_data_to_file(
            velto_lib::socket::PORT_FILE_NAME_ENGINE, port);
        !stored)
        VLOG_ERROR(LOCAL_SERVER_TARGET, "store_server_data_to_file FAIL -> {}",
                   stored.error().message);
    VLOG_DEBUG(LOCAL_SERVER_TARGET, "socket server stored to file for -> dv");
}
void announce(ev::EventEmitter& emitter, std::uint16_t port) {
    ev::emit(emitter,
             ev::Event{ev::ServiceReady{"socket_server"}, ev::EventKind::AppStatusChanged});
    VLOG_DEBUG(LOCAL_SERVER_TARGET, "socket server is running, and listening on port -> {}", port);
}

void log_stop_failed() {
    VLOG_ERROR(LOCAL_SERVER_TARGET, "send graceful shutdown signal FAIL");
}

Task<void> send_stop() {
    std::optional<OneshotSender<StopSignal>> sender;
    {
        auto slot = co_await shutdown_sender().lock();
        // The exchange leaves nullopt behind, where a plain move would leave an engaged optional
        // around a used sender. A second stop therefore finds nothing and sends nothing.
        sender = std::exchange(*slot, std::nullopt);
    }
    if (sender && !sender->send(StopSignal{})) log_stop_failed();
}
}  // namespace

Task<void> start_socket_server(ev::EventEmitter& emitter) {
    log_at(APP_TARGET, "socket_server START");
    // Has to come before the await below, which returns only when the server has ended.
    install_ui_notifier();
    auto [stop_tx, stop_rx] = velto_lib::async::oneshot<StopSignal>();
    // Lives in this coroutine's frame and is captured by reference below. That holds because the
    // frame stays suspended in serve_local while the callback runs.
    std::optional<OneshotSender<StopSignal>> pending_stop(std::move(stop_tx));
    ServerConfig config{
        .registry = session_registry(),
        .routes = &request_handler::engine_routes(),
        .liveness_period = LIVENESS_PERIOD,
        .on_bound = [&emitter, &pending_stop](std::uint16_t port) -> Task<void> {
            // The port is stored before ServiceReady goes out, so a listener reacting to the event
            // can already read it.
            store_port(port);
            {
                auto slot = co_await shutdown_sender().lock();
                *slot = std::move(pending_stop);  // a sender from before is dropped
            }
            announce(emitter, port);
        },
    };
    auto served = co_await serve_local(std::move(config), std::move(stop_rx));
    // A server that could not listen stops the engine's start: the user is told, not left with a
    // program that never gets ready.
    if (!served) velto_lib::fatal(served.error().message);
    log_at(APP_TARGET, "socket_server END");
}

void stop_socket_server() {
    log_at(LOCAL_SERVER_TARGET, "stop socket server");
    // The slot's lock must be awaited, which a plain function cannot do, so a task does the
    // sending.
    app::engine_runtime().spawn(LOCAL_SERVER_TARGET, send_stop());
}

}  // namespace velto_engine::socket_server
