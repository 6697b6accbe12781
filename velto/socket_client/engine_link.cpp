/*
 * Carries requests between the program and the engine over a replaceable WebSocket client. The
 * first send creates the client, which starts two tasks: a connection handler and a heartbeat. A
 * send registers a slot under its request id, queues the frame and waits; on_text later matches
 * the engine's response to that slot, and passes the engine's own requests to setup.serve. The
 * heartbeat counts pings against pongs and, past its limit, replaces the client or asks the
 * program to exit. The tasks share one State, which can outlive EngineLink, so the destructor
 * closes the owner gate first.
 */
#include "velto/socket_client/engine_link.hpp"

#include "velto-lib/async/rw_lock.hpp"
#include "velto-lib/async/time.hpp"
#include "velto-lib/log/log.hpp"
#include "velto/socket_client/pending_responses.hpp"
#include "velto/socket_client/redact.hpp"
#include "velto/utils/log_text.hpp"
#include "velto/utils/owner_gate.hpp"

namespace velto::socket_client {

using velto_lib::async::Task;
using velto_lib::json::Json;
using velto_lib::socket::get_request_id;
using velto_lib::socket::request_display;
using velto_lib::socket::response_display;

namespace {
constexpr std::string_view LINK_TARGET = "velto::socket_client";
constexpr std::string_view HANDLER_TARGET = "velto::request_handler";

// Held by shared_ptr, so a send that has picked one keeps its queue and token even when the
// heartbeat puts a new client in its place.
struct Client {
    ConnectionTarget target;
    OutgoingSender sender;
};

VlResponse no_response() {
    VlResponse r = velto_lib::socket::new_response(velto_lib::socket::INTERNAL_ERROR);
    r.data["error"] = std::string(NO_RESPONSE_TEXT);
    return r;
}

std::string debug_form(const VlResponse& r) {
    return fmt::format("VlResponse {{ code: {}, kind: {:?}, headers: {}, data: {} }}", r.code,
                       r.kind, velto_lib::socket::compact_json_text(r.headers),
                       velto_lib::socket::compact_json_text(r.data));
}
}  // namespace

struct EngineLink::State final : ConnectionPeer, std::enable_shared_from_this<State> {
    explicit State(LinkSetup s) : setup(std::move(s)) {}

    LinkSetup setup;
    // Null until the first send. Readers copy the pointer and release the lock before they wait
    // for an answer, so a long request does not hold up a replacement.
    velto_lib::async::RwLock<std::shared_ptr<Client>> shared_client;
    // Up by one for each ping, queued or refused, and down by one for a pong. Successive clients
    // share it; a replacement sets it back to 0.
    std::atomic<std::uint64_t> missed_heartbeats{0};
    // The newest client; a close frame on an older connection does not end the program.
    std::atomic<std::uint64_t> current{0};
    // The last number handed out. The first client gets 1, which leaves 0 in `current` to mean
    // that there is none yet.
    std::atomic<std::uint64_t> generations{0};
    PendingResponses pending;
    // Lets the link's tasks call its owner only until the link ends, which waits for the calls
    // in flight: a connection task outlives the link, and the owner's parts go right after it.
    utils::OwnerGate owner;  // guards the calls of setup.serve and setup.exit_app

    // The owner is called no more; waits for its calls in flight.
    void end();
    std::shared_ptr<Client> construct_client();
    // `send_to_server`'s task: it holds the state, not the link, and may first run after the
    // link has gone.
    static Task<VlResponse> send(std::shared_ptr<State> state, VlRequest request);
    Task<VlResponse> send_text(std::shared_ptr<Client> client, VlRequest request);
    Task<void> heartbeat(ConnectionTarget target, OutgoingSender sender);

    Task<void> on_text(std::string text, OutgoingSender answers) override;
    void on_pong() override;
    void on_close_frame(std::uint64_t generation, std::string reason) override;
    // Closes this connection's slots only; requests sent over a newer one keep waiting.
    void on_connection_end(std::uint64_t generation) override {
        pending.fail_generation(generation);
    }
    void exit_app() override;
    [[nodiscard]] const LinkTimings& timings() const override { return setup.timings; }
};

void EngineLink::State::end() {
    // With no call in flight there is nothing to wait for. Otherwise end_limit bounds the wait, so
    // a stuck call cannot hold up the destructor forever.
    if (owner.close() == 0) return;
    VLOG_DEBUG(LINK_TARGET, "the link ends once its owner's calls in flight have returned");
    if (!owner.wait_empty(setup.timings.end_limit))
        VLOG_ERROR(LINK_TARGET, "the link has ended with a call of its owner in flight after {} ms",
                   setup.timings.end_limit.count());
}

void EngineLink::State::exit_app() {
    // `pass` must live until setup.exit_app returns, as it is what end() waits for. That call must
    // therefore not destroy the link itself: end() would wait for its own caller until end_limit.
    auto pass = owner.enter();
    if (!pass) {
        VLOG_DEBUG(LINK_TARGET, "the link has ended: the program's exit is not asked for");
        return;
    }
    setup.exit_app();
}

// Returns without waiting for the connection; frames sent meanwhile go into the unbounded queue.
// Storing the result in shared_client is left to the caller.
std::shared_ptr<Client> EngineLink::State::construct_client() {
    const environment::Environment env = setup.environment();
    VLOG_DEBUG(LINK_TARGET, "env: {}", env);
    auto [sender, receiver] = velto_lib::async::unbounded_channel<OutgoingMessage>();
    ConnectionTarget target{.generation = generations.fetch_add(1) + 1,
                            .url = fmt::format("ws://127.0.0.1:{}/ws", env.socket_port),
                            .host = "127.0.0.1",
                            .port = env.socket_port,
                            .token = env.socket_token};
    // Current before it can connect: the engine closes the older session as soon as this one
    // registers.
    current.store(target.generation);
    auto client = std::make_shared<Client>(Client{target, sender});
    setup.runtime->spawn(LINK_TARGET,
                         msg_handler(shared_from_this(), target, sender, std::move(receiver)));
    VLOG_INFO(LINK_TARGET, "heartbeat START");
    setup.runtime->spawn(LINK_TARGET, heartbeat(target, sender));
    return client;
}

Task<VlResponse> EngineLink::State::send_text(std::shared_ptr<Client> client, VlRequest request) {
    VlRequest stamped =
        velto_lib::socket::new_request(request.method, std::move(request.path),
                                       std::move(request.data), std::move(request.headers));
    // The fields added below need an object to go into; null or other non-object headers are
    // dropped here.
    if (!stamped.headers.is_object()) stamped.headers = Json::object();
    velto_lib::socket::json_map_extend(
        stamped.headers, Json{{"origin", "velto_backend"}, {"token", client->target.token}});
    const std::string text = request_display(stamped);
    // Redacted before it is cut: a cut through the middle of the token would leave a part that no
    // longer matches.
    VLOG_DEBUG(LINK_TARGET, "send_text request -> {}",
               utils::cut_chars(redact_token(text, client->target.token)));
    const std::uint64_t id = get_request_id(stamped).value_or(0);
    // Registered before the frame is queued, since the answer may be read on another thread before
    // send() returns; without a slot, on_text would drop it.
    auto answer = pending.add(id, client->target.generation);
    VLOG_DEBUG(LINK_TARGET, "before send text msg 111111111111111111111");
    // On failure, taking the slot out destroys its sender, so the recv() below ends empty instead
    // of waiting for good.
    if (!client->sender.send(OutgoingMessage{OutgoingMessage::Kind::text, text})) {
        VLOG_ERROR(LINK_TARGET, "send text msg error -> {}", "channel closed");
        (void)pending.take(id);  // nothing can answer a frame that was never sent
    }
    VLOG_DEBUG(LINK_TARGET, "after send text msg 211111111111111111111");
    // No deadline while the link is up: the engine may take its time (a dialog, a download).
    // The slot closes when its connection ends, since no answer can come then.
    auto got = co_await answer.recv();
    // Empty when the slot was closed unanswered: by the failed send above, by the end of its
    // connection, or by a later request under the same id.
    if (!got) co_return no_response();
    VLOG_DEBUG(LINK_TARGET, "send_text get res -> {}", debug_form(*got));
    co_return std::move(*got);
}

// Each client has its own heartbeat. After a replacement this one returns, because
// construct_client has already started another for the new client.
Task<void> EngineLink::State::heartbeat(ConnectionTarget target, OutgoingSender sender) {
    // Not used by name: it keeps the State alive across the waits below.
    auto self = shared_from_this();
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        // Absolute due times: ticks that fell behind follow one another at once.
        co_await velto_lib::async::sleep_for(next - std::chrono::steady_clock::now());
        // Nobody is left to reconnect for.
        if (owner.closed()) co_return;
        next += setup.timings.heartbeat_period;
        std::string_view success;
        // True only says that the queue took the ping; an engine that is there shows itself
        // through on_pong lowering the count.
        if (sender.send(OutgoingMessage{OutgoingMessage::Kind::ping, {}})) {
            const std::uint64_t p = missed_heartbeats.fetch_add(1);
            // With no pongs, the first three pings see p = 0, 1 and 2 and go on; the fourth sees
            // 3, is logged as 4 and leads to the probe.
            if (p < 3) continue;
            VLOG_ERROR(LINK_TARGET, "heartbeat stucked -> {}, checking engine process status",
                       p + 1);
            success = "Reconnection successful";
        } else {
            VLOG_WARN(LINK_TARGET, "Failed to send heartbeat ping: {}", "channel closed");
            const std::uint64_t p = missed_heartbeats.fetch_add(1);
            VLOG_WARN(LINK_TARGET, "Heartbeat send failures: {}", p + 1);
            // The same counter as above, so both kinds of miss add up: after two unanswered pings,
            // the second refused one already sees p = 3.
            if (p < 3) continue;
            VLOG_ERROR(LINK_TARGET,
                       "heartbeat send failed {} times, checking engine process status", p + 1);
            success = "Reconnection successful after send failures";
        }
        // Tells a lost connection from a lost engine: the program is asked to exit only if the
        // probe fails, otherwise a new client is made.
        if (!co_await check_engine_process(target.host, target.port, setup.timings.probe_limit)) {
            VLOG_ERROR(LINK_TARGET, "Engine process not running. Shutting down UI.");
            exit_app();
            co_return;
        }
        auto replacement = construct_client();
        VLOG_INFO(LINK_TARGET, "{}", success);
        // Left at 4, the count would make the new client's first ping see p = 4 and probe the
        // engine at once.
        missed_heartbeats.store(0);
        {
            auto slot = co_await shared_client.write();
            *slot = std::move(replacement);
        }
        VLOG_INFO(LINK_TARGET, "heartbeat END");
        co_return;
    }
}

namespace {
// `id` is that of the engine's request and overwrites any request_id already in the answer, so the
// reply goes back under the number the engine sent.
void send_answer(VlResponse answer, std::uint64_t id, const OutgoingSender& answers) {
    if (!answer.headers.is_object()) answer.headers = Json::object();
    answer.headers["request_id"] = id;
    const std::string reply = response_display(answer);
    VLOG_DEBUG(LINK_TARGET, "res to send -> {}", reply);
    // A closed queue means the connection is ending; the answer goes with it.
    (void)answers.send(OutgoingMessage{OutgoingMessage::Kind::text, reply});
}

// Passes no gate, so end() does not wait for it; the task it awaits has to own all it uses.
Task<void> send_later(Task<VlResponse> later, std::uint64_t id, OutgoingSender answers) {
    send_answer(co_await std::move(later), id, answers);
}
}  // namespace

Task<void> EngineLink::State::on_text(std::string text, OutgoingSender answers) {
    if (auto request = velto_lib::socket::read_request(text)) {
        VLOG_DEBUG(LINK_TARGET, "msg_handler get request -> {}", request_display(*request));
        const auto id = get_request_id(*request);
        // Without an id no reply could be matched, so the request is not even handed to
        // setup.serve.
        if (!id) {
            VLOG_WARN(LINK_TARGET, "get a request without request_id -> {}",
                      request_display(*request));
            co_return;
        }
        // Declared outside the block so that the gate is released before the answer is sent.
        // Inside, the pass is held across the whole co_await, which makes end() wait until serving
        // is done.
        std::optional<EngineAnswer> answer;
        {
            auto pass = owner.enter();
            if (!pass) {
                VLOG_DEBUG(LINK_TARGET, "the link has ended: the engine's request is not served");
                co_return;
            }
            answer = co_await setup.serve(std::move(*request));
        }
        if (!answer) co_return;
        if (auto* later = std::get_if<Task<VlResponse>>(&*answer)) {
            setup.runtime->spawn(LINK_TARGET, send_later(std::move(*later), *id, answers));
        } else {
            send_answer(std::get<VlResponse>(std::move(*answer)), *id, answers);
        }
        co_return;
    }
    if (auto response = velto_lib::socket::read_response(text)) {
        // The conditional yields a copy of the header, or null, whose life the reference extends;
        // `id` thus does not point into the response moved from below.
        const Json& id = response->headers.is_object() && response->headers.contains("request_id")
                             ? response->headers["request_id"]
                             : Json();
        // 7 passes; -1, 7.5, "7" and a missing id do not. Converted to unsigned, -1 would become a
        // huge id.
        if (!id.is_number_unsigned() && !(id.is_number_integer() && id.get<std::int64_t>() >= 0)) {
            VLOG_DEBUG(LINK_TARGET, "response without request_id -> {}", text);
            co_return;
        }
        // take() removes the slot, so a second response with the same id finds none and is only
        // logged.
        if (auto slot = pending.take(id.get<std::uint64_t>())) {
            (void)slot->send(std::move(*response));
        } else {
            VLOG_DEBUG(LINK_TARGET, "no request waits for response -> {}", text);
        }
        co_return;
    }
    VLOG_WARN(LINK_TARGET, "The text received is neither a request nor a response -> {}", text);
}

void EngineLink::State::on_pong() {
    // A late pong can arrive after the count was reset. A plain decrement would wrap 0 to the
    // largest value, and the next ping would start a probe; the loop stops at 0 and retries with
    // the fresh value when another thread got in between.
    std::uint64_t seen = missed_heartbeats.load();
    while (seen > 0 && !missed_heartbeats.compare_exchange_weak(seen, seen - 1)) {
    }
}

void EngineLink::State::on_close_frame(std::uint64_t generation, std::string reason) {
    VLOG_WARN(LINK_TARGET, "get a close msg -> Close({:?})", reason);
    // With client 2 current, a close from connection 1 is only logged, while one from connection 2
    // asks for the exit.
    if (generation != current.load()) {
        // The engine closes the older session when our newer one registers: not an exit.
        VLOG_INFO(LINK_TARGET, "close of a replaced connection; the newer one carries on");
        return;
    }
    exit_app();
}

EngineLink::EngineLink(LinkSetup setup) : state_(std::make_shared<State>(std::move(setup))) {}
EngineLink::~EngineLink() {
    state_->end();
}

Task<VlResponse> EngineLink::send_to_server(VlRequest request) {
    return State::send(state_, std::move(request));
}

// Static, with the state passed by value, so that the coroutine frame owns a reference; a member
// coroutine would hold only a bare `this`.
Task<VlResponse> EngineLink::State::send(std::shared_ptr<State> state, VlRequest request) {
    VLOG_DEBUG(HANDLER_TARGET, "send_to_server START");
    // Whoever asked has gone with the link's owner: no connection is used or opened for it.
    if (state->owner.closed()) {
        VLOG_DEBUG(LINK_TARGET, "the link has ended: a request is not sent");
        co_return no_response();
    }
    std::shared_ptr<Client> client;
    {
        auto slot = co_await state->shared_client.read();
        client = *slot;
    }
    if (!client) {
        auto slot = co_await state->shared_client.write();
        // Two first sends can both find null under the read lock. The one that gets the write lock
        // second sees the other's client here and uses it, so only one connection is opened.
        if (!*slot) *slot = state->construct_client();
        client = *slot;
    }
    co_return co_await state->send_text(std::move(client), std::move(request));
}

// Can read 1 on a healthy link, between a ping and its pong.
std::uint64_t EngineLink::missed_heartbeats() const {
    return state_->missed_heartbeats.load();
}
std::size_t EngineLink::pending_count() const {
    return state_->pending.size();
}
std::uint64_t EngineLink::current_generation() const {
    return state_->current.load();
}

}  // namespace velto::socket_client
