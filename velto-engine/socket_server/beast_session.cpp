// beast_session.cpp -- the WebSocket half of the Beast server: the handshake on a "/ws"
// request that passed its checks, and the connection under its session. Apart from the HTTP half
// (beast_server.cpp) so that Beast's WebSocket and HTTP templates are compiled in two units.
#include "velto-engine/socket_server/beast_session.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/core/detail/base64.hpp>
#include <boost/beast/core/detail/sha1.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <deque>
#include <optional>

#include "velto-engine/socket_server/local_server.hpp"
#include "velto-engine/socket_server/log_forms.hpp"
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
constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

constexpr auto WS_HANDSHAKE_TIMEOUT = std::chrono::seconds(5);
// Beast takes keys of at most 24 characters; longer ones (the UI program's are 28) are checked
// by us, answered with their own accept value, and replaced by this one for Beast.
constexpr std::string_view STAND_IN_KEY = "dGhlIHNhbXBsZSBub25jZQ==";

// -- log lines (outside the coroutines: GCC 12 miscompiles format strings inside them) --------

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
}  // namespace

Task<void> run_session(beast::tcp_stream stream, http::request<http::string_body> request,
                       std::string origin, SessionConfig config) {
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
    co_await handle_socket_message(std::move(connection), std::move(origin), std::move(config));
}

}  // namespace velto_engine::socket_server
