/*
 * Delivers the engine's own requests by looking up the origin's session, stamping the request,
 * noting any callback and queueing the text on the session's channel. Every public form ends in
 * `deliver`, which holds the registry's read lock throughout and takes the pending lock inside it.
 * Code that needs both locks must keep that order. The `send_request_to_registered_session` forms
 * spawn the work and drop its result, `deliver_request` returns it, and `deliver_request_written`
 * also waits for the writer's receipt.
 */
#include "velto-engine/socket_server/send_request.hpp"

#include <fmt/format.h>

#include "velto-engine/app/engine_runtime.hpp"
#include "velto-engine/socket_server/log_forms.hpp"
#include "velto-lib/async/oneshot.hpp"
#include "velto-lib/async/time.hpp"
#include "velto-lib/log/log.hpp"

namespace velto_engine::socket_server {

namespace {
constexpr std::string_view SEND_REQUEST_TARGET = "velto_engine::socket_server";
using velto_lib::Error;
using velto_lib::socket::VlRequest;

// Log lines are written outside the coroutine bodies: GCC 12 miscompiles format strings there.
std::string origins_debug(const RegistryState& state) {
    // The opening brace makes the size 1, so a larger size means an entry is already there and
    // needs a separator. Two sessions give {"a": 3, "b": 7}, none gives {}.
    std::string out = "{";
    for (const auto& [origin, id] : state.origin_sessions) {
        if (out.size() > 1) out += ", ";
        out += fmt::format("{:?}: {}", origin, id);
    }
    return out + "}";
}

// Steps 2-8 of the send, with the read lock held: the session's sender and the request's id, or
// why the request is dropped.
struct Target {
    // `sender` is a copy of the registry's entry, not a reference into the table.
    SessionId session = 0;
    MessageSender sender;
    std::uint64_t request_id = 0;
};
// Only a request that found its session reaches the "DONE" line.
struct Dropped {
    Error error;
    // False only when the origin has no session; the later drops keep the default, and `deliver`
    // then logs the "DONE" line for them.
    bool found_session = true;
};
// Changes `request` in place by setting its origin header, so it must run before the request is
// turned into text. The lookup goes from origin to session id and from id to sender, and the first
// step that fails decides the error.
std::expected<Target, Dropped> find_target(const RegistryState& state, const std::string& origin,
                                           VlRequest& request) {
    const auto found = state.origin_sessions.find(origin);
    VLOG_DEBUG(SEND_REQUEST_TARGET, "session_id -> {}",
               found == state.origin_sessions.end() ? std::string("None")
                                                    : fmt::format("Some({})", found->second));
    if (found == state.origin_sessions.end()) {
        Error error(fmt::format("session origin is not exists -> {}, all -> {}", origin,
                                origins_debug(state)));
        VLOG_WARN(SEND_REQUEST_TARGET, "{}", error.message);
        return std::unexpected(Dropped{std::move(error), false});
    }
    const SessionId id = found->second;
    VLOG_DEBUG(SEND_REQUEST_TARGET, "send_request get request -> {}, session_id -> {}",
               request_debug(request), id);
    // Setting a key needs an object, so headers of any other kind are replaced and their content
    // is lost. The next line also overwrites an origin the caller had set.
    if (!request.headers.is_object()) request.headers = velto_lib::json::Json::object();
    request.headers["origin"] = ENGINE_ORIGIN;
    VLOG_DEBUG(SEND_REQUEST_TARGET, "new request -> {}", request_debug(request));
    const auto sender = state.session_senders.find(id);
    if (sender == state.session_senders.end()) {
        Error error(fmt::format("no such session for this id -> {}", id));
        VLOG_WARN(SEND_REQUEST_TARGET, "{}", error.message);
        return std::unexpected(Dropped{std::move(error)});
    }
    // Required even without a callback: a request with no id is dropped here and never queued.
    const auto request_id = velto_lib::socket::get_request_id(request);
    if (!request_id) {
        Error error("reqeust id is required!");
        VLOG_ERROR(SEND_REQUEST_TARGET, "{}", error.message);
        return std::unexpected(Dropped{std::move(error)});
    }
    return Target{id, sender->second, *request_id};
}

void log_start() {
    VLOG_DEBUG(SEND_REQUEST_TARGET, "send_request_to_registered_session START");
}
void log_done() {
    VLOG_DEBUG(SEND_REQUEST_TARGET, "send_request_to_registered_session DONE");
}
Error send_failed() {
    Error error("send request to session FAIL -> channel closed");
    VLOG_ERROR(SEND_REQUEST_TARGET, "{}", error.message);
    return error;
}

// Takes everything by value, since the function that spawns it has returned before the work is
// done. The result can be ignored because each drop has already been logged on the way.
velto_lib::async::Task<void> send_detached(std::shared_ptr<SessionRegistry> registry,
                                           std::string origin, VlRequest request,
                                           std::optional<ResponseCallback> callback) {
    (void)co_await deliver_request(std::move(registry), std::move(origin), std::move(request),
                                   std::move(callback));
}

// `written`, when given, goes with the message to the session's writer.
velto_lib::async::Task<Delivery> deliver(
    std::shared_ptr<SessionRegistry> registry, std::string origin, VlRequest request,
    std::optional<ResponseCallback> callback,
    std::shared_ptr<velto_lib::async::OneshotSender<bool>> written) {
    // Held until the end, across the send. Registering or forgetting a session needs the write
    // lock, so the session cannot leave the tables between the lookup and the pending entry. Its
    // cleanup of pending entries comes after that, and so finds this one too.
    auto state = co_await registry->state.read();
    auto target = find_target(*state, origin, request);
    if (!target) {
        if (target.error().found_session) log_done();
        co_return std::unexpected(std::move(target.error().error));
    }
    // The pending lock is released at the end of this block, before the send, so an answer can be
    // completed at once. Assigning by id means a second request with the same id replaces the
    // callback of the first.
    if (callback) {
        // Before the send, so the answer cannot arrive before its entry.
        auto pending = co_await registry->pending.lock();
        (*pending)[target->request_id] = PendingResponse{target->session, std::move(*callback)};
    }
    Delivery outcome;
    // Built only now, so that the text carries the origin header set by `find_target`.
    WsMessage message = WsMessage::text(velto_lib::socket::request_display(request));
    message.written = std::move(written);
    // Success means the message is in the queue, not that the client has it.
    if (!target->sender.send(std::move(message))) {
        outcome = std::unexpected(send_failed());
        // Still true although the callback was moved out above: moving the content leaves the
        // optional engaged. The entry is taken back because no answer can come for a request that
        // was not queued.
        if (callback) {
            auto pending = co_await registry->pending.lock();
            pending->erase(target->request_id);
        }
    }
    // Logged for a failed send as well, so "DONE" alone does not show that the request was queued.
    log_done();
    co_return outcome;
}
}  // namespace

velto_lib::async::Task<Delivery> deliver_request(std::shared_ptr<SessionRegistry> registry,
                                                 std::string origin, VlRequest request,
                                                 std::optional<ResponseCallback> callback) {
    return deliver(std::move(registry), std::move(origin), std::move(request), std::move(callback),
                   nullptr);
}

velto_lib::async::Task<Delivery> deliver_request_written(std::shared_ptr<SessionRegistry> registry,
                                                         std::string origin, VlRequest request,
                                                         std::chrono::milliseconds limit) {
    // The receiver stays here while the sender travels with the message. Its ownership is handed
    // on completely, so a message discarded unwritten takes the sender with it and the wait can
    // end before the limit.
    auto [sender, receiver] = velto_lib::async::oneshot<bool>();
    // Built before the await: GCC 12 destroys temporaries of an await expression twice.
    auto receipt = std::make_shared<velto_lib::async::OneshotSender<bool>>(std::move(sender));
    // Without a callback no pending entry is made, so an answer from the client to this request is
    // dropped in `complete_answer`.
    std::optional<ResponseCallback> no_callback;
    auto handed = co_await deliver(std::move(registry), std::move(origin), std::move(request),
                                   std::move(no_callback), std::move(receipt));
    // A request that was not queued returns its own error at once, so callers can tell it from
    // NOT_WRITTEN.
    if (!handed) co_return handed;
    // The limit covers only the wait for the receipt, not the time spent on locks before queueing.
    // Running out of time does not recall the message: it remains queued and may still be written
    // after the caller got NOT_WRITTEN.
    auto written = co_await velto_lib::async::timeout(limit, receiver.recv());
    if (!written || !*written) co_return std::unexpected(Error(std::string(NOT_WRITTEN)));
    co_return Delivery{};
}

void send_request_to_registered_session(std::shared_ptr<SessionRegistry> registry,
                                        std::string_view origin, VlRequest request,
                                        std::optional<ResponseCallback> callback) {
    // Logged on the calling thread, before the task exists. The origin is copied into a string
    // below because the caller's view may be gone when the task runs.
    log_start();
    app::engine_runtime().spawn(SEND_REQUEST_TARGET,
                                send_detached(std::move(registry), std::string(origin),
                                              std::move(request), std::move(callback)));
}

// Uses the process's own registry and leaves the rest to the form above.
void send_request_to_registered_session(std::string_view origin, VlRequest request,
                                        std::optional<ResponseCallback> callback) {
    send_request_to_registered_session(session_registry(), origin, std::move(request),
                                       std::move(callback));
}

}  // namespace velto_engine::socket_server
