// session.hpp -- one WebSocket session from registration to its end: the registry entries, the
// liveness watchdog, the forwarder of the engine's own messages, the text frames (requests of
// routes that never block answered on the connection's strand, the others in request tasks of
// their own; answers to the engine's requests) and the read loop that counts pings. Every part
// is a task on the server's pool; they meet only through channels, the registry and the
// connection's one outgoing queue.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "velto-engine/socket_server/request_handler/dispatcher.hpp"
#include "velto-engine/socket_server/session_registry.hpp"
#include "velto-engine/socket_server/ws_connection.hpp"
#include "velto-lib/async/runtime.hpp"

namespace velto_engine::socket_server {

inline constexpr auto LIVENESS_PERIOD = std::chrono::milliseconds(3000);
// How long an ending session's writer may take to write what is queued (a close frame, say).
inline constexpr auto FINISH_GRACE = std::chrono::milliseconds(1000);

struct SessionConfig {
    std::shared_ptr<SessionRegistry> registry;
    const request_handler::RouteTable* routes = nullptr;  // lives as long as the server
    std::chrono::milliseconds liveness_period = LIVENESS_PERIOD;
};

// Runs one session: registers it under `origin` (displacing an older one), wakes the waiters,
// and returns when its first part has ended, after which the connection is closed and the
// session leaves the registry.
velto_lib::async::Task<void> handle_socket_message(std::shared_ptr<WsConnection> connection,
                                                   std::string origin, SessionConfig config);

// The answer to one request of a session: the dispatcher's, with the request's `request_id`
// copied into its headers; none when the request has no usable id (logged; it still ran).
[[nodiscard]] velto_lib::async::Task<std::optional<std::string>> answer_request(
    velto_lib::socket::VlRequest request, std::shared_ptr<SessionRegistry> registry,
    request_handler::SessionRef session, const request_handler::RouteTable& routes);

// Removes the session from the registry when it has not pinged since the last check; every
// `period`, the first check at once. Ends when it has removed the session.
velto_lib::async::Task<void> watch_session_liveness(std::shared_ptr<SessionRegistry> registry,
                                                    SessionId id, std::chrono::milliseconds period);

}  // namespace velto_engine::socket_server
