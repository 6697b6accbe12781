#include "velto-engine/socket_server/session.hpp"

#include <fmt/format.h>

#include "velto-engine/socket_server/log_forms.hpp"
#include "velto-lib/async/time.hpp"
#include "velto-lib/log/log.hpp"

namespace velto_engine::socket_server {

namespace {
constexpr std::string_view SESSION_TARGET = "velto_engine::socket_server";
constexpr std::string_view HANDLER_TARGET = "velto_engine::socket_server::request_handler";
namespace rh = request_handler;
using velto_lib::async::Task;
using velto_lib::socket::VlRequest;
using velto_lib::socket::VlResponse;

struct EngineClose {
    std::uint16_t code;
    std::string_view reason;
};
constexpr EngineClose DEPRECATED_CLIENT{CLOSE_CODE_DEPRECATED, CLOSE_DEPRECATED};
constexpr EngineClose DEAD_SESSION{CLOSE_CODE_DEAD, CLOSE_DEAD};

WsMessage closing(EngineClose why) {
    return WsMessage::closing(why.code, why.reason);
}

// Log lines are written outside the coroutine bodies: GCC 12 miscompiles format strings there.
void log_debug(std::string_view text) {
    VLOG_DEBUG(SESSION_TARGET, "{}", text);
}
void log_trace(std::string_view text) {
    VLOG_TRACE(SESSION_TARGET, "{}", text);
}
void log_displaced(SessionId old_id) {
    VLOG_DEBUG(SESSION_TARGET, "remove registered session -> {}", old_id);
}
void log_insert(const std::string& origin, SessionId id) {
    VLOG_DEBUG(SESSION_TARGET, "insert (origin, session_id) -> ({}, {})", origin, id);
}
void log_start(const std::string& origin) {
    VLOG_DEBUG(SESSION_TARGET, "handle_socket_message START, for -> {}", origin);
}
void log_end(SessionEnd code) {
    VLOG_DEBUG(SESSION_TARGET, "handle_socket_message END, code -> {}", static_cast<int>(code));
}
void log_client_message(const WsMessage& message) {
    VLOG_TRACE(SESSION_TARGET, "client sent msg -> {}", describe(message));
}
void log_heartbeat(std::uint32_t before) {
    VLOG_TRACE(SESSION_TARGET, "heartbeat -> {}", before);
}
void log_server_message(const WsMessage& message) {
    VLOG_DEBUG(SESSION_TARGET, "got server msg -> {}", describe(message));
}
void log_forward_failed() {
    VLOG_ERROR(SESSION_TARGET, "send server msg to client FAIL -> {}", "channel closed");
}
void log_close_failed(std::string_view which) {
    VLOG_ERROR(SESSION_TARGET, "send close frame to {} FAIL -> {}", which, "channel closed");
}
void log_no_request_id() {
    VLOG_ERROR(HANDLER_TARGET, "request id is required");
}
void log_response_without_id() {
    VLOG_ERROR(SESSION_TARGET, "request_id is required for an response");
}

// Registration, under the write lock: a displaced session of the same origin is sent its close
// and loses its way in (its ping counter stays until its own watchdog removes it).
SessionId register_session(RegistryState& state, const std::string& origin, MessageSender sender) {
    const SessionId id = state.next_session_id++;
    if (auto it = state.origin_sessions.find(origin); it != state.origin_sessions.end()) {
        const SessionId old_id = it->second;
        state.origin_sessions.erase(it);
        log_displaced(old_id);
        if (auto old = state.session_senders.find(old_id); old != state.session_senders.end()) {
            if (!old->second.send(closing(DEPRECATED_CLIENT)))
                log_close_failed("deprecated client");
            state.session_senders.erase(old);
        }
    }
    log_insert(origin, id);
    state.origin_sessions[origin] = id;
    state.session_senders.insert_or_assign(id, std::move(sender));
    if (auto beat = state.heartbeats.find(id); beat != state.heartbeats.end()) {
        beat->second.count.store(1);
    } else {
        state.heartbeats.try_emplace(id);
    }
    return id;
}

void wake_waiters(RegistryState& state, const std::string& origin) {
    auto it = state.connect_waiters.find(origin);
    if (it == state.connect_waiters.end()) {
        log_debug("no one is waiting for the session to be connected");
        return;
    }
    // Every receiver subscribed so far yields once, then sees the broadcast closed.
    (void)it->second.send(Connected{});
    state.connect_waiters.erase(it);
}

// With the write lock held: the session leaves every table (an origin that a newer session took
// keeps its entry).
void forget_session(RegistryState& state, SessionId id) {
    std::erase_if(state.origin_sessions, [id](const auto& entry) { return entry.second == id; });
    state.heartbeats.erase(id);
    state.session_senders.erase(id);
}

// With the write lock held: as `forget_session`, and its sender gets `reason` when one was still
// there.
void remove_session(RegistryState& state, SessionId id, EngineClose reason) {
    if (auto it = state.session_senders.find(id);
        it != state.session_senders.end() && !it->second.send(closing(reason)))
        log_close_failed("dead session");
    forget_session(state, id);
}

// The engine's answer slots of a session end with it.
Task<void> forget_pending(std::shared_ptr<SessionRegistry> registry, SessionId id) {
    auto pending = co_await registry->pending.lock();
    std::erase_if(*pending, [id](const auto& entry) { return entry.second.session == id; });
}

bool swap_heartbeat(const RegistryState& state, SessionId id) {
    const auto it = state.heartbeats.find(id);
    return it != state.heartbeats.end() && it->second.count.exchange(0) != 0;
}

std::optional<std::uint64_t> response_request_id(const VlResponse& response) {
    if (!response.headers.is_object()) return std::nullopt;
    const auto it = response.headers.find("request_id");
    if (it == response.headers.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<std::uint64_t>();
}

Task<void> complete_answer(std::shared_ptr<SessionRegistry> registry, VlResponse response) {
    const auto id = response_request_id(response);
    if (!id) {
        log_response_without_id();
        co_return;
    }
    auto pending = co_await registry->pending.lock();
    auto node = pending->extract(*id);
    if (node) node.mapped().callback(std::move(response));
}

// The answer's text: `response` with the request's `request_id` copied into its headers; none
// when the request has no usable id (logged).
std::optional<std::string> answer_text(const VlRequest& request, VlResponse response) {
    const auto id = velto_lib::socket::get_request_id(request);
    if (!id) {
        log_no_request_id();
        return std::nullopt;
    }
    if (!response.headers.is_object()) response.headers = velto_lib::json::Json::object();
    response.headers["request_id"] = *id;
    return velto_lib::socket::response_display(std::move(response));
}

void report_request_failure(std::exception_ptr failure) {
    velto_lib::async::report_task_failure(HANDLER_TARGET, failure);
}

// A request of a route that may block, in a task of its own; its answer goes through the
// connection's strand to the session's one outgoing queue. A session that ended meanwhile has
// let its connection go, or its writer has ended: the answer is dropped.
Task<void> request_task(VlRequest request, std::shared_ptr<SessionRegistry> registry,
                        rh::SessionRef session, const rh::RouteTable& routes,
                        std::weak_ptr<WsConnection> connection) {
    auto answer = co_await answer_request(std::move(request), std::move(registry),
                                          std::move(session), routes);
    if (!answer) co_return;
    if (auto open = connection.lock()) (void)open->send(WsMessage::text(std::move(*answer)));
}

// The request on the session's strand, for a route that never blocks but has only a task form:
// answered before the session's next frame is read. What escapes it ends only this request, as
// its own task would. The reader awaiting this task holds `connection`.
Task<void> answer_on_the_spot(VlRequest request, std::shared_ptr<SessionRegistry> registry,
                              rh::SessionRef session, const rh::RouteTable& routes,
                              WsConnection& connection) {
    std::exception_ptr failure;
    try {
        auto answer = co_await answer_request(std::move(request), std::move(registry),
                                              std::move(session), routes);
        if (answer) connection.send_here(WsMessage::text(std::move(*answer)));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) report_request_failure(failure);
}

// The session's text frames, on the connection's strand: requests of routes that never block
// are answered there (a plain handler without any task), the others run in tasks of their own;
// answers complete the engine's requests.
class SessionTexts final : public TextFrames {
  public:
    SessionTexts(SessionId id, std::string origin, SessionConfig config,
                 std::weak_ptr<WsConnection> connection, velto_lib::async::Executor executor)
        : session_{id, std::move(origin)},
          config_(std::move(config)),
          connection_(std::move(connection)),
          executor_(std::move(executor)) {}

    std::optional<Task<void>> text(std::string_view payload, WsConnection& connection) override {
        if (velto_lib::log::enabled(velto_lib::log::Level::trace))
            log_client_message(WsMessage::text(std::string(payload)));
        std::optional<Task<void>> rest;
        if (auto request = velto_lib::socket::read_request(payload)) {
            const rh::Route* route = config_.routes->find(request->method, request->path);
            if (route != nullptr && route->blocking == rh::Blocking::never) {
                if (route->plain != nullptr) {
                    answer_plain(*request, *route, connection);
                } else {
                    rest.emplace(answer_on_the_spot(std::move(*request), config_.registry, session_,
                                                    *config_.routes, connection));
                }
            } else {
                velto_lib::async::spawn(executor_, HANDLER_TARGET,
                                        request_task(std::move(*request), config_.registry,
                                                     session_, *config_.routes, connection_));
            }
        } else if (auto response = velto_lib::socket::read_response(payload)) {
            rest.emplace(complete_answer(config_.registry, std::move(*response)));
        }
        log_trace("response sent back END");
        return rest;
    }

  private:
    // What escapes the handler ends only this request, as its own task would.
    void answer_plain(const VlRequest& request, const rh::Route& route, WsConnection& connection) {
        const rh::RequestContext context{request, config_.registry, session_};
        std::optional<std::string> answer;
        try {
            answer = answer_text(request, rh::answer_plain(route, context));
        } catch (...) {
            report_request_failure(std::current_exception());
            return;
        }
        if (answer) connection.send_here(WsMessage::text(std::move(*answer)));
    }

    rh::SessionRef session_;
    SessionConfig config_;
    std::weak_ptr<WsConnection> connection_;  // for the answers of request tasks
    velto_lib::async::Executor executor_;
};

// Sorts the other frames the client sent: pings count as heartbeats.
Task<void> read_socket_messages(SessionId id, MessageReceiver client_msg_rx, SessionConfig config,
                                EndSender ended) {
    bool open = true;
    while (open) {
        auto message = co_await client_msg_rx.recv();
        if (!message) break;
        log_client_message(*message);
        switch (message->kind) {
            case WsMessage::Kind::text:  // the reader hands text frames to SessionTexts
                break;
            case WsMessage::Kind::binary:
                log_trace("client sent binary data");
                break;
            case WsMessage::Kind::ping: {
                log_trace("socket ping");
                auto state = co_await config.registry->state.read();
                if (auto before = count_ping(*state, id)) log_heartbeat(*before);
                break;
            }
            case WsMessage::Kind::pong:
                log_trace("socket pong");
                break;
            case WsMessage::Kind::close:
            case WsMessage::Kind::finish:
                open = false;
                break;
        }
    }
    (void)ended.send(SessionEnd::read_loop);
}

// Passes the engine's own messages (requests, closes) to the writer; ends when the session's
// entry in the registry is gone.
Task<void> server_msg_receiver(MessageReceiver server_msg_rx,
                               std::shared_ptr<WsConnection> connection, EndSender ended) {
    for (;;) {
        auto message = co_await server_msg_rx.recv();
        if (!message) break;
        log_server_message(*message);
        if (!connection->send(std::move(*message))) {
            log_forward_failed();
            break;
        }
    }
    log_debug("server_msg_receiver handler STOP");
    (void)ended.send(SessionEnd::forwarder);
}
}  // namespace

Task<std::optional<std::string>> answer_request(VlRequest request,
                                                std::shared_ptr<SessionRegistry> registry,
                                                rh::SessionRef session,
                                                const rh::RouteTable& routes) {
    // Built before the await: GCC 12 destroys temporaries of an await expression twice.
    rh::RequestContext context{request, std::move(registry), std::move(session)};
    VlResponse response = co_await rh::dispatch_request(routes, std::move(context));
    co_return answer_text(request, std::move(response));
}

Task<void> watch_session_liveness(std::shared_ptr<SessionRegistry> registry, SessionId id,
                                  std::chrono::milliseconds period) {
    // Ticks fall at start + n * period; a late tick comes at once, and so do the ones it missed.
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        const auto wait = next - std::chrono::steady_clock::now();
        if (wait > std::chrono::steady_clock::duration::zero())
            co_await velto_lib::async::sleep_for(wait);
        next += period;
        bool alive = false;
        {
            auto state = co_await registry->state.read();
            alive = swap_heartbeat(*state, id);
        }
        if (alive) continue;
        {
            auto state = co_await registry->state.write();
            remove_session(*state, id, DEAD_SESSION);
        }
        co_await forget_pending(registry, id);
        co_return;
    }
}

Task<void> handle_socket_message(std::shared_ptr<WsConnection> connection, std::string origin,
                                 SessionConfig config) {
    const auto executor = co_await velto_lib::async::asio::this_coro::executor;
    auto [server_msg_tx, server_msg_rx] = velto_lib::async::unbounded_channel<WsMessage>();
    SessionId id = 0;
    {
        auto state = co_await config.registry->state.write();
        id = register_session(*state, origin, std::move(server_msg_tx));
    }
    velto_lib::async::spawn(executor, SESSION_TARGET,
                            watch_session_liveness(config.registry, id, config.liveness_period));

    auto [ended_tx, ended_rx] = velto_lib::async::unbounded_channel<SessionEnd>();
    auto [client_msg_tx, client_msg_rx] = velto_lib::async::unbounded_channel<WsMessage>();
    velto_lib::async::spawn(executor, SESSION_TARGET,
                            read_socket_messages(id, std::move(client_msg_rx), config, ended_tx));
    // On the connection's strand, which this task runs on.
    connection->run(std::make_shared<SessionTexts>(id, origin, config, connection,
                                                   velto_lib::async::pool_of(executor)),
                    std::move(client_msg_tx), ended_tx);
    velto_lib::async::spawn(executor, SESSION_TARGET,
                            server_msg_receiver(std::move(server_msg_rx), connection, ended_tx));
    log_start(origin);
    {
        auto state = co_await config.registry->state.write();
        wake_waiters(*state, origin);
    }

    const auto first = co_await ended_rx.recv();
    log_end(first.value_or(SessionEnd::writer));
    (void)connection->send(WsMessage{WsMessage::Kind::finish, {}, {}, {}});
    connection->finish(FINISH_GRACE);
    {
        // Gone at once, not at the watchdog's next check: the next window request then starts the
        // UI program instead of being sent into a session that no longer reads.
        auto state = co_await config.registry->state.write();
        forget_session(*state, id);
    }
    co_await forget_pending(config.registry, id);
}

}  // namespace velto_engine::socket_server
