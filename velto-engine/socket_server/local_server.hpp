// local_server.hpp -- the engine's HTTP server on 127.0.0.1: "/ws" upgrades to a WebSocket
// session, "/http" takes one request per POST; both want the `origin` and `token` headers. It is
// the only way into the engine from outside its process. Tasks only, except stop_socket_server.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>

#include "velto-engine/event_emitter/event_emitter.hpp"
#include "velto-engine/socket_server/request_handler/dispatcher.hpp"
#include "velto-engine/socket_server/session.hpp"
#include "velto-engine/socket_server/session_registry.hpp"
#include "velto-lib/async/oneshot.hpp"
#include "velto-lib/async/runtime.hpp"
#include "velto-lib/error/error.hpp"

namespace velto_engine::socket_server {

struct StopSignal {};

struct ServerConfig {
    std::shared_ptr<SessionRegistry> registry;
    const request_handler::RouteTable* routes = nullptr;  // outlives the server
    std::chrono::milliseconds liveness_period = LIVENESS_PERIOD;
    // Runs once the listener is bound, before the first connection is taken.
    std::function<velto_lib::async::Task<void>(std::uint16_t port)> on_bound;
};

inline constexpr int LISTEN_BACKLOG = 128;
// A connection that has not sent a whole request head by then is closed.
inline constexpr auto HEAD_TIMEOUT = std::chrono::seconds(10);
// Upper bound of a WebSocket message from a client.
inline constexpr std::size_t WS_MESSAGE_LIMIT = 8 * 1024 * 1024;
// How long a stop waits for the HTTP exchanges in progress.
inline constexpr auto DRAIN_LIMIT = std::chrono::seconds(5);

// Binds 127.0.0.1 on a port the system picks (backlog 128) and serves until `stop` completes
// (its signal, or its sender dropped): then it takes no more connections, lets the HTTP
// exchanges in progress finish and returns. Upgraded sessions stay open. An error (also logged,
// "error binding to {}: {}") when the listener cannot be bound.
velto_lib::async::Task<std::expected<void, velto_lib::Error>> serve_local(
    ServerConfig config, velto_lib::async::OneshotReceiver<StopSignal> stop);

// The engine's server: the process's registry and route table; once bound it stores the port,
// writes the port file and reports ServiceReady("socket_server") on `emitter`.
velto_lib::async::Task<void> start_socket_server(event_emitter::EventEmitter& emitter);

// Asks the running server to stop, and returns at once. Any thread.
void stop_socket_server();

}  // namespace velto_engine::socket_server
