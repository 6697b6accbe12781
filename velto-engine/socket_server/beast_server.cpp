// beast_server.cpp -- the one translation unit that includes Boost.Beast: the listener, the HTTP
// exchanges of "/ws" and "/http", and the WebSocket connection under each session. What the
// server decides (statuses, texts, sessions) lives in plain code beside it.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/core/detail/base64.hpp>
#include <boost/beast/core/detail/sha1.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "velto-engine/socket_server/endpoint_checks.hpp"
#include "velto-engine/socket_server/local_server.hpp"
#include "velto-engine/socket_server/log_forms.hpp"
#include "velto-lib/async/oneshot.hpp"
#include "velto-lib/async/time.hpp"
#include "velto-lib/log/log.hpp"

namespace velto_engine::socket_server {

namespace {
constexpr std::string_view TARGET = "velto_engine::socket_server";
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using velto_lib::async::Task;
using velto_lib::socket::VlResponse;
constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

constexpr auto BODY_TIMEOUT = std::chrono::seconds(30);
// How long a connection that was answered and closed still takes in what its client sends.
constexpr auto LINGER_LIMIT = std::chrono::seconds(2);
constexpr auto WS_HANDSHAKE_TIMEOUT = std::chrono::seconds(5);
// Beast takes keys of at most 24 characters; longer ones (the UI program's are 28) are checked
// by us, answered with their own accept value, and replaced by this one for Beast.
constexpr std::string_view STAND_IN_KEY = "dGhlIHNhbXBsZSBub25jZQ==";

// -- log lines (outside the coroutines: GCC 12 miscompiles format strings inside them) --------

void log_debug(std::string_view text) {
    VLOG_DEBUG(TARGET, "{}", text);
}
void log_bind_failed(const std::string& address, const beast::error_code& ec) {
    VLOG_ERROR(TARGET, "error binding to {}: {}", address, ec.message());
}
void log_accept_failed(const beast::error_code& ec) {
    VLOG_ERROR(TARGET, "accept connection FAIL -> {}", ec.message());
}
void log_headers(const HttpHead& head) {
    VLOG_DEBUG(TARGET, "headers -> {}", headers_debug(head));
}
void log_origin(const std::string& origin) {
    VLOG_DEBUG(TARGET, "origin -> {}", origin);
}
void log_http_request(const velto_lib::socket::VlRequest& request) {
    VLOG_DEBUG(TARGET, "HTTP request -> {}", request_json_without_token(request));
}
void log_handshake_failed(const beast::error_code& ec) {
    VLOG_WARN(TARGET, "websocket handshake FAIL -> {}", ec.message());
}
void log_outgoing(const WsMessage& message) {
    VLOG_DEBUG(TARGET, "got msg str -> {}", describe(message));
}
void log_send_failed() {
    VLOG_ERROR(TARGET, "socket send response FAIL");
}
void log_incoming(const WsMessage& message) {
    VLOG_TRACE(TARGET, "get msg -> {}", describe(message));
}
void log_read_end(const beast::error_code& ec, const websocket::close_reason& reason) {
    if (ec == websocket::error::closed) {
        VLOG_DEBUG(TARGET,
                   "client disconnected, frame -> Some(CloseFrame {{ code: {}, reason: {:?} }})",
                   reason.code, std::string(reason.reason.data(), reason.reason.size()));
        return;
    }
    // The end of the stream, however the layer reports it, is a normal ending.
    if (ec == asio::error::eof || ec == asio::error::connection_reset ||
        ec == asio::error::operation_aborted || ec == beast::error::timeout ||
        ec == asio::error::not_connected || ec == asio::error::bad_descriptor)
        return;
    VLOG_WARN(TARGET, "client disconnected with error -> {}", ec.message());
}
void log_handoff_failed() {
    VLOG_ERROR(TARGET, "send client msg to handler FAIL -> {}", "channel closed");
}
void log_trace(std::string_view text) {
    VLOG_TRACE(TARGET, "{}", text);
}

// -- the handshake answer ----------------------------------------------------------------------

std::string sec_websocket_accept(std::string_view key) {
    constexpr std::string_view GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    beast::detail::sha1_context ctx;
    beast::detail::init(ctx);
    beast::detail::update(ctx, key.data(), key.size());
    beast::detail::update(ctx, GUID.data(), GUID.size());
    char digest[beast::detail::sha1_context::digest_size];
    beast::detail::finish(ctx, &digest[0]);
    std::string accept(beast::detail::base64::encoded_size(sizeof(digest)), '\0');
    accept.resize(beast::detail::base64::encode(accept.data(), &digest[0], sizeof(digest)));
    return accept;
}

// -- the WebSocket connection under a session ------------------------------------------------

// A write's completion handler marked as a continuation of the handler that started the write:
// a write that finishes at once then completes on the same worker after that handler, instead of
// waking another worker of the pool for it (one thread hop per answer).
template <typename Handler>
struct Continuation {
    Handler handler;
    void operator()(beast::error_code ec, std::size_t size = 0) { handler(ec, size); }
    friend bool asio_handler_is_continuation(Continuation*) { return true; }
};

class BeastConnection final : public WsConnection,
                              public std::enable_shared_from_this<BeastConnection> {
  public:
    explicit BeastConnection(beast::tcp_stream stream)
        : ws_(std::move(stream)), grace_timer_(ws_.get_executor()) {}

    websocket::stream<beast::tcp_stream>& ws() { return ws_; }

    void run(std::shared_ptr<TextFrames> texts, MessageSender incoming, EndSender ended) override;
    void send_here(WsMessage message) override;
    bool send(WsMessage message) override;
    void finish(std::chrono::milliseconds grace) override;

  private:
    static Task<void> read_loop(std::shared_ptr<BeastConnection> self,
                                std::shared_ptr<TextFrames> texts, MessageSender incoming,
                                EndSender ended);
    // The rest on the strand.
    void write(WsMessage message);  // the writer is idle
    void written(beast::error_code ec);
    void end_writer();
    void close_socket() {
        beast::error_code ignored;
        grace_timer_.cancel();
        beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

    websocket::stream<beast::tcp_stream> ws_;
    asio::steady_timer grace_timer_;
    // On the strand only. The message being written stays in `in_flight_` (not in the queue,
    // whose elements move), so its bytes stay put until the write completes.
    std::optional<EndSender> ended_;
    WsMessage in_flight_;
    std::deque<WsMessage> waiting_;
    bool writing_ = false;
    bool finishing_ = false;
    // Set on the strand; `send` reads it on any thread.
    std::atomic<bool> writer_done_{false};
};

void report_failure(std::exception_ptr failure) {
    if (failure) velto_lib::async::report_task_failure(TARGET, failure);
}

void BeastConnection::run(std::shared_ptr<TextFrames> texts, MessageSender incoming,
                          EndSender ended) {
    ended_.emplace(ended);
    asio::co_spawn(
        ws_.get_executor(),
        read_loop(shared_from_this(), std::move(texts), std::move(incoming), std::move(ended)),
        report_failure);
}

void BeastConnection::send_here(WsMessage message) {
    if (writer_done_.load(std::memory_order_relaxed)) return;  // its `written` sees it dropped
    if (writing_) {
        waiting_.push_back(std::move(message));
        return;
    }
    write(std::move(message));
}

bool BeastConnection::send(WsMessage message) {
    if (writer_done_.load()) return false;
    asio::post(ws_.get_executor(), [self = shared_from_this(), m = std::move(message)]() mutable {
        self->send_here(std::move(m));
    });
    return true;
}

void BeastConnection::write(WsMessage message) {
    log_outgoing(message);
    in_flight_ = std::move(message);
    const WsMessage& m = in_flight_;
    Continuation done{
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->written(ec); }};
    switch (m.kind) {
        case WsMessage::Kind::text:
        case WsMessage::Kind::binary:
            writing_ = true;
            ws_.text(m.kind == WsMessage::Kind::text);
            ws_.async_write(asio::buffer(m.payload), std::move(done));
            return;
        case WsMessage::Kind::ping:
        case WsMessage::Kind::pong: {
            // Beast copies the payload into the frame it builds before the call returns.
            websocket::ping_data data;
            data.assign(
                m.payload.data(),
                std::min<std::size_t>(m.payload.size(), websocket::ping_data::static_capacity));
            writing_ = true;
            if (m.kind == WsMessage::Kind::ping)
                ws_.async_ping(data, std::move(done));
            else
                ws_.async_pong(data, std::move(done));
            return;
        }
        case WsMessage::Kind::close: {
            websocket::close_reason reason;
            if (m.close) {
                reason.code = m.close->code;
                const std::string& text = m.close->reason;
                reason.reason.assign(text.data(), std::min<std::size_t>(text.size(), 123));
            }
            writing_ = true;
            ws_.async_close(reason, std::move(done));
            return;
        }
        case WsMessage::Kind::finish:
            end_writer();
            return;
    }
}

void BeastConnection::written(beast::error_code ec) {
    writing_ = false;
    WsMessage done = std::move(in_flight_);
    const bool last = done.kind == WsMessage::Kind::close;
    if (ec && !(last && ec == websocket::error::closed)) {
        log_send_failed();
        end_writer();
        return;
    }
    if (done.written) (void)done.written->send(true);
    if (last) {
        end_writer();
        return;
    }
    if (waiting_.empty()) return;
    WsMessage next = std::move(waiting_.front());
    waiting_.pop_front();
    write(std::move(next));
}

void BeastConnection::end_writer() {
    writer_done_.store(true);
    waiting_.clear();  // their `written` receivers see them dropped
    if (finishing_) close_socket();
    if (ended_) (void)ended_->send(SessionEnd::writer);
    ended_.reset();
}

void BeastConnection::finish(std::chrono::milliseconds grace) {
    asio::post(ws_.get_executor(), [self = shared_from_this(), grace] {
        self->finishing_ = true;
        if (self->writer_done_.load()) {
            self->close_socket();
            return;
        }
        self->grace_timer_.expires_after(grace);
        self->grace_timer_.async_wait([self](beast::error_code ec) {
            if (!ec) self->close_socket();
        });
    });
}

Task<void> BeastConnection::read_loop(std::shared_ptr<BeastConnection> self,
                                      std::shared_ptr<TextFrames> texts, MessageSender incoming,
                                      EndSender ended) {
    // Beast answers pings by itself; the session still counts them.
    self->ws_.control_callback([&incoming](websocket::frame_type kind, beast::string_view payload) {
        if (kind == websocket::frame_type::close) return;
        const auto type =
            kind == websocket::frame_type::ping ? WsMessage::Kind::ping : WsMessage::Kind::pong;
        WsMessage message{type, std::string(payload), std::nullopt, {}};
        log_incoming(message);
        if (!incoming.send(std::move(message))) log_handoff_failed();
    });
    beast::flat_buffer buffer;  // kept across frames: no allocation per frame once it has grown
    for (;;) {
        auto [ec, size] = co_await self->ws_.async_read(buffer, as_result);
        if (ec) {
            log_read_end(ec, self->ws_.reason());
            break;
        }
        if (self->ws_.got_text()) {
            const auto bytes = buffer.cdata();
            const std::string_view payload(static_cast<const char*>(bytes.data()), bytes.size());
            if (velto_lib::log::enabled(velto_lib::log::Level::trace))
                log_incoming(WsMessage::text(std::string(payload)));
            auto rest = texts->text(payload, *self);
            buffer.consume(size);
            if (rest) co_await std::move(*rest);
            continue;
        }
        WsMessage message{
            WsMessage::Kind::binary, beast::buffers_to_string(buffer.data()), std::nullopt, {}};
        buffer.consume(size);
        log_incoming(message);
        if (!incoming.send(std::move(message))) log_handoff_failed();
        log_trace("client_msg_tx.send done");
    }
    self->ws_.control_callback();
    texts.reset();
    (void)ended.send(SessionEnd::reader);
}

// -- the HTTP side -------------------------------------------------------------------------------

using Request = http::request<http::string_body>;

// One connection before (or without) an upgrade. Its fields are used on its strand only.
struct HttpConnection {
    explicit HttpConnection(tcp::socket socket) : stream(std::move(socket)) {}
    beast::tcp_stream stream;
    bool idle = false;  // waiting for the next request head
};

struct ServerCore {
    ServerCore(ServerConfig c, velto_lib::async::Executor p) : config(std::move(c)), pool(p) {}
    ServerConfig config;
    velto_lib::async::Executor pool;
    std::atomic<bool> stopping{false};

    std::mutex mutex;  // guards the three fields below
    std::map<std::uint64_t, std::weak_ptr<HttpConnection>> connections;
    std::uint64_t next_id = 0;
    // Told when the last connection goes, once `when_drained` asked for it.
    std::optional<velto_lib::async::OneshotSender<bool>> drained;

    std::uint64_t add(const std::shared_ptr<HttpConnection>& connection) {
        std::lock_guard lock(mutex);
        connections.emplace(next_id, connection);
        return next_id++;
    }
    void remove(std::uint64_t id) {
        std::lock_guard lock(mutex);
        connections.erase(id);
        if (connections.empty() && drained) {
            (void)drained->send(true);
            drained.reset();
        }
    }
    // Ready once no connection is left: at once when none is.
    velto_lib::async::OneshotReceiver<bool> when_drained() {
        auto [sender, receiver] = velto_lib::async::oneshot<bool>();
        std::lock_guard lock(mutex);
        if (connections.empty())
            (void)sender.send(true);
        else
            drained = std::move(sender);
        return std::move(receiver);
    }
    // Ends the connections that wait for a next request; the others finish their exchange.
    void close_idle() {
        std::lock_guard lock(mutex);
        for (const auto& [id, weak] : connections) {
            if (auto connection = weak.lock()) {
                asio::post(connection->stream.get_executor(), [connection] {
                    if (connection->idle) connection->stream.cancel();
                });
            }
        }
    }
};

HttpHead head_of(const Request& request) {
    HttpHead head;
    head.method = std::string(request.method_string());
    head.target = std::string(request.target());
    head.version = request.version();
    for (const auto& field : request)
        head.fields.emplace_back(std::string(field.name_string()), std::string(field.value()));
    return head;
}

Task<bool> write_answer(beast::tcp_stream& stream, unsigned version, unsigned status,
                        std::string body, std::string_view content_type,
                        std::optional<std::string> allow, bool keep_alive) {
    http::response<http::string_body> response{static_cast<http::status>(status), version};
    if (!body.empty()) response.set(http::field::content_type, content_type);
    if (allow) response.set(http::field::allow, *allow);
    response.body() = std::move(body);
    response.keep_alive(keep_alive);
    response.prepare_payload();
    stream.expires_after(BODY_TIMEOUT);
    auto [ec, n] = co_await http::async_write(stream, response, as_result);
    co_return !ec;
}

Task<void> refuse(beast::tcp_stream& stream, unsigned version, HttpRefusal refusal) {
    (void)co_await write_answer(stream, version, refusal.status, std::move(refusal.body),
                                "text/plain; charset=utf-8", std::move(refusal.allow), false);
}

// Takes the connection over for a session: Beast does the handshake with our accept value.
Task<void> upgrade(beast::tcp_stream stream, Request request, std::string origin,
                   std::shared_ptr<ServerCore> core) {
    const std::string key(request[http::field::sec_websocket_key]);
    const std::string accept = sec_websocket_accept(key);
    if (key.size() > 24) request.set(http::field::sec_websocket_key, STAND_IN_KEY);
    if (request.count(http::field::host) == 0) request.set(http::field::host, "127.0.0.1");
    stream.expires_never();
    auto connection = std::make_shared<BeastConnection>(std::move(stream));
    auto& ws = connection->ws();
    ws.set_option(websocket::stream_base::decorator([accept](websocket::response_type& response) {
        response.set(http::field::sec_websocket_accept, accept);
    }));
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = WS_HANDSHAKE_TIMEOUT;
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;  // the client pings; the engine never does
    ws.set_option(timeouts);
    ws.read_message_max(WS_MESSAGE_LIMIT);
    auto [ec] = co_await ws.async_accept(request, as_result);
    if (ec) {
        log_handshake_failed(ec);
        co_return;
    }
    SessionConfig config{core->config.registry, core->config.routes, core->config.liveness_period};
    co_await handle_socket_message(std::move(connection), std::move(origin), std::move(config));
}

// One "/http" exchange after its head passed the route check; false: close the connection.
Task<bool> serve_http(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                      http::request_parser<http::string_body>& parser, const HttpHead& head,
                      ServerCore& core) {
    const unsigned version = head.version;
    auto origin = check_credentials(head);
    if (!origin) {
        co_await refuse(stream, version, std::move(origin.error()));
        co_return false;
    }
    if (auto refusal = check_content_type(head)) {
        co_await refuse(stream, version, std::move(*refusal));
        co_return false;
    }
    if (auto expect = head.field("expect"); expect && *expect == "100-continue") {
        http::response<http::empty_body> proceed{http::status::continue_, version};
        auto [cec, cn] = co_await http::async_write(stream, proceed, as_result);
        if (cec) co_return false;
    }
    // Beast checks a declared length against the limit only while it reads the head.
    if (const auto declared = parser.content_length(); declared && *declared > HTTP_BODY_LIMIT) {
        co_await refuse(stream, version, body_too_large());
        co_return false;
    }
    parser.body_limit(HTTP_BODY_LIMIT);
    stream.expires_after(BODY_TIMEOUT);
    auto [ec, n] = co_await http::async_read(stream, buffer, parser, as_result);
    if (ec == http::error::body_limit) {
        co_await refuse(stream, version, body_too_large());
        co_return false;
    }
    if (ec) {
        co_await refuse(stream, version, body_read_failed(ec.message()));
        co_return false;
    }
    const bool keep_alive = parser.get().keep_alive();
    auto request = read_http_body(parser.get().body());
    if (!request) {
        HttpRefusal refusal = std::move(request.error());
        co_return co_await write_answer(stream, version, refusal.status, std::move(refusal.body),
                                        "text/plain; charset=utf-8", std::nullopt, keep_alive) &&
            keep_alive;
    }
    log_http_request(*request);
    // Built before the await: GCC 12 destroys temporaries of an await expression twice.
    request_handler::RequestContext context{*request, core.config.registry, std::nullopt};
    const VlResponse response =
        co_await request_handler::dispatch_request(*core.config.routes, std::move(context));
    co_return co_await write_answer(stream, version, 200,
                                    velto_lib::socket::response_display(response),
                                    "application/json", std::nullopt, keep_alive) &&
        keep_alive;
}

// Closes a connection whose client may still be sending (a refused body): the sending side is
// shut first, so the answer is followed by an end of stream, then what arrives is read and
// dropped until the client closes or the limit passes. Closing with unread data would reset the
// connection, and a client still sending would then lose the answer.
Task<void> linger_close(beast::tcp_stream& stream) {
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream.expires_after(LINGER_LIMIT);
    std::array<char, 16 * 1024> sink{};
    for (;;) {
        auto [ec, n] = co_await stream.async_read_some(asio::buffer(sink), as_result);
        if (ec) break;
    }
    stream.socket().close(ignored);
}

Task<void> serve_connection(tcp::socket socket, std::shared_ptr<ServerCore> core) {
    auto connection = std::make_shared<HttpConnection>(std::move(socket));
    const std::uint64_t id = core->add(connection);
    beast::flat_buffer buffer;
    bool answered = false;
    for (;;) {
        answered = false;
        if (core->stopping.load()) break;
        http::request_parser<http::string_body> parser;
        parser.body_limit(boost::none);  // the limit is set once the head has passed its checks
        connection->stream.expires_after(HEAD_TIMEOUT);
        connection->idle = true;
        auto [ec, n] =
            co_await http::async_read_header(connection->stream, buffer, parser, as_result);
        connection->idle = false;
        if (ec) break;
        answered = true;  // from here on every end of the loop follows an answer
        const HttpHead head = head_of(parser.get());
        auto endpoint = route_endpoint(head);
        if (!endpoint) {
            co_await refuse(connection->stream, head.version, std::move(endpoint.error()));
            break;
        }
        if (*endpoint == Endpoint::http) {
            if (!co_await serve_http(connection->stream, buffer, parser, head, *core)) break;
            continue;
        }
        if (auto refusal = check_upgrade(head)) {
            co_await refuse(connection->stream, head.version, std::move(*refusal));
            break;
        }
        log_headers(head);
        auto origin = check_credentials(head);
        if (!origin) {
            co_await refuse(connection->stream, head.version, std::move(origin.error()));
            break;
        }
        log_origin(*origin);
        core->remove(id);  // an upgraded connection is its session's, not part of a drain
        co_await upgrade(std::move(connection->stream), parser.release(), std::move(*origin), core);
        co_return;
    }
    if (answered) {
        co_await linger_close(connection->stream);
    } else {
        beast::error_code ignored;
        connection->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }
    core->remove(id);
}

Task<void> watch_stop(velto_lib::async::OneshotReceiver<StopSignal> stop, tcp::acceptor& acceptor,
                      std::shared_ptr<ServerCore> core) {
    (void)co_await stop.recv();
    log_debug("signal received, starting graceful shutdown");
    core->stopping.store(true);
    beast::error_code ignored;
    acceptor.close(ignored);
    core->close_idle();
}
}  // namespace

Task<std::expected<void, velto_lib::Error>> serve_local(
    ServerConfig config, velto_lib::async::OneshotReceiver<StopSignal> stop) {
    const auto executor = co_await asio::this_coro::executor;
    auto core =
        std::make_shared<ServerCore>(std::move(config), velto_lib::async::pool_of(executor));
    // The listener and the stop watcher share this task's strand.
    tcp::acceptor acceptor(executor);
    const tcp::endpoint where(asio::ip::address_v4::loopback(), 0);
    beast::error_code ec;
    acceptor.open(where.protocol(), ec);
    if (!ec) acceptor.bind(where, ec);
    if (!ec) acceptor.listen(LISTEN_BACKLOG, ec);
    if (!ec) acceptor.non_blocking(true, ec);
    if (ec) {
        log_bind_failed("127.0.0.1:0", ec);
        co_return std::unexpected(
            velto_lib::Error("error binding to 127.0.0.1:0: " + ec.message()));
    }
    const std::uint16_t port = acceptor.local_endpoint(ec).port();
    if (core->config.on_bound) co_await core->config.on_bound(port);

    auto [watcher_ended, watcher_end] = velto_lib::async::oneshot<bool>();
    asio::co_spawn(
        executor, watch_stop(std::move(stop), acceptor, core),
        [ended = std::move(watcher_ended)](std::exception_ptr) mutable { (void)ended.send(true); });
    for (;;) {
        auto [aec, socket] =
            co_await acceptor.async_accept(asio::make_strand(core->pool), as_result);
        if (core->stopping.load() || !acceptor.is_open()) break;
        if (aec) {
            log_accept_failed(aec);
            co_await velto_lib::async::sleep_for(std::chrono::seconds(1));
            continue;
        }
        // Each answer goes out at once: with Nagle's rule an answer written while an earlier one
        // was not yet acknowledged waited for the client's delayed acknowledgement (about 40 ms
        // when a page asks two things at once).
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        asio::co_spawn(socket.get_executor(), serve_connection(std::move(socket), core),
                       report_failure);
    }
    // The watcher refers to the listener: it has closed it and ended, or ends now.
    (void)co_await watcher_end.recv();
    auto drained = core->when_drained();
    (void)co_await velto_lib::async::timeout(DRAIN_LIMIT, drained.recv());
    co_return std::expected<void, velto_lib::Error>{};
}

}  // namespace velto_engine::socket_server
