// The one translation unit of the UI program that includes Beast (it is slow to compile).
#include "velto/socket_client/connection.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <optional>

#ifndef _WIN32
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "velto-lib/async/select.hpp"
#include "velto-lib/async/time.hpp"
#include "velto-lib/log/log.hpp"
#include "velto-lib/socket/port_file.hpp"
#include "velto/socket_client/redact.hpp"

namespace velto::socket_client {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using velto_lib::async::Task;

namespace {
constexpr std::string_view LOG_TARGET = "velto::socket_client";
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
using WsStream = websocket::stream<beast::tcp_stream>;

// A header value may not carry line breaks or other control characters; such a token (only
// possible when the program is started by hand) cannot make a handshake.
bool header_value_ok(std::string_view value) {
    for (const unsigned char c : value)
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    return true;
}

std::string message_text(const OutgoingMessage& m, std::string_view token) {
    if (m.kind == OutgoingMessage::Kind::ping) return "Ping([])";
    return redact_token(m.text, token);
}

void remove_server_data_files() {
    (void)velto_lib::socket::remove_server_data_file(velto_lib::socket::PORT_FILE_NAME_UI);
}

Task<beast::error_code> open(WsStream& ws, const ConnectionTarget& target,
                             std::chrono::milliseconds limit) {
    auto& tcp_layer = beast::get_lowest_layer(ws);
    beast::error_code ec;
    const auto address = asio::ip::make_address(target.host, ec);
    if (ec) co_return ec;
#ifndef _WIN32
    // Closed on exec: the processes this program starts (WebKit's web and network processes)
    // would hold the link open after this program has ended, and the engine would go on
    // sending to it.
    const int fd = ::socket(address.is_v6() ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) co_return beast::error_code(errno, boost::system::system_category());
    tcp_layer.socket().assign(address.is_v6() ? tcp::v6() : tcp::v4(), fd, ec);
    if (ec) {
        ::close(fd);
        co_return ec;
    }
#endif
    tcp_layer.expires_after(limit);
    auto [connect_ec] =
        co_await tcp_layer.async_connect(tcp::endpoint(address, target.port), use_tuple);
    if (connect_ec) co_return connect_ec;
    // Each request goes out at once: with Nagle's rule a second small message waited for the
    // engine's delayed acknowledgement of the first (about 40 ms when a page asks two at once).
    tcp_layer.socket().set_option(tcp::no_delay(true), ec);
    if (ec) co_return ec;
    ws.set_option(
        websocket::stream_base::decorator([token = target.token](websocket::request_type& req) {
            req.set("origin", "velto_backend");
            req.set("token", token);
        }));
    // The key is Beast's own: a fresh 16-byte nonce in Base64, as RFC 6455 asks.
    auto [handshake_ec] = co_await ws.async_handshake(
        target.host + ":" + std::to_string(target.port), "/ws", use_tuple);
    if (handshake_ec) co_return handshake_ec;
    tcp_layer.expires_never();
    websocket::stream_base::timeout opt{};
    opt.handshake_timeout = limit;
    opt.idle_timeout = websocket::stream_base::none();  // the heartbeat watches the link
    opt.keep_alive_pings = false;
    ws.set_option(opt);
    co_return beast::error_code{};
}

bool normal_end(const beast::error_code& ec) {
    return ec == websocket::error::closed || ec == asio::error::eof ||
           ec == asio::error::operation_aborted || ec == asio::error::connection_reset ||
           ec == beast::http::error::end_of_stream;
}

// A close frame that Beast refused (a code outside 1000-4999, as older engines sent, or a bad
// length or reason): it is still the engine's close, though the control callback never saw it.
bool refused_close_frame(const beast::error_code& ec) {
    return ec == websocket::error::bad_close_code || ec == websocket::error::bad_close_size ||
           ec == websocket::error::bad_close_payload;
}

Task<void> read_messages(WsStream& ws, ConnectionPeer& peer, std::uint64_t generation,
                         const OutgoingSender& answers) {
    for (;;) {
        beast::flat_buffer buffer;
        auto [ec, n] = co_await ws.async_read(buffer, use_tuple);
        if (ec) {
            if (refused_close_frame(ec)) {
                VLOG_WARN(LOG_TARGET, "get a msg error -> {}", ec.message());
                peer.on_close_frame(generation, "");
            } else if (!normal_end(ec)) {
                VLOG_WARN(LOG_TARGET, "get a msg error -> {}", ec.message());
            }
            break;
        }
        std::string text = beast::buffers_to_string(buffer.data());
        if (!ws.got_text()) {
            VLOG_WARN(LOG_TARGET, "get a binary msg -> Binary({} bytes)", text.size());
            continue;
        }
        co_await peer.on_text(std::move(text), answers);
    }
    // Whatever the writer is doing on this socket ends with it.
    beast::error_code ignored;
    beast::get_lowest_layer(ws).socket().close(ignored);
}

Task<void> write_loop(WsStream& ws, OutgoingReceiver& queue, const std::string& token) {
    for (;;) {
        auto message = co_await queue.recv();
        if (!message) co_return;
        VLOG_TRACE(LOG_TARGET, "going to send a msg -> {}", message_text(*message, token));
        beast::error_code ec;
        if (message->kind == OutgoingMessage::Kind::ping) {
            std::tie(ec) = co_await ws.async_ping({}, use_tuple);
        } else {
            ws.text(true);
            std::tie(ec, std::ignore) =
                co_await ws.async_write(asio::buffer(message->text), use_tuple);
        }
        if (ec) VLOG_ERROR(LOG_TARGET, "send msg error -> {}", ec.message());
    }
}
}  // namespace

Task<void> msg_handler(std::shared_ptr<ConnectionPeer> peer, ConnectionTarget target,
                       OutgoingSender answers, OutgoingReceiver queue_receiver) {
    std::optional<OutgoingReceiver> queue(std::move(queue_receiver));
    remove_server_data_files();
    const auto& timings = peer->timings();
    WsStream ws(co_await asio::this_coro::executor);

    beast::error_code failed;
    if (!header_value_ok(target.token)) {
        failed = beast::error_code(asio::error::invalid_argument);
    } else {
        failed = co_await open(ws, target, timings.handshake_limit);
    }
    if (failed) {
        VLOG_WARN(LOG_TARGET,
                  "msg_handler: connect to engine failed ({}); aborting this attempt — heartbeat "
                  "will retry",
                  header_value_ok(target.token) ? failed.message()
                                                : std::string("token is not a valid header value"));
        queue.reset();
        peer->on_connection_end(target.generation);
        co_return;
    }
    if (auto stored = velto_lib::socket::store_server_data_to_file(
            velto_lib::socket::PORT_FILE_NAME_UI, target.port);
        !stored) {
        VLOG_WARN(LOG_TARGET, "store_server_data_to_file FAIL -> {}", stored.error().message);
    }

    ws.control_callback([&peer = *peer, generation = target.generation](
                            websocket::frame_type kind, beast::string_view payload) {
        switch (kind) {
            case websocket::frame_type::ping:
                VLOG_WARN(LOG_TARGET, "get a ping msg -> Ping({:?})", std::string(payload));
                break;
            case websocket::frame_type::pong:
                peer.on_pong();
                break;
            case websocket::frame_type::close:
                peer.on_close_frame(generation, std::string(payload));
                break;
        }
    });

    (void)co_await velto_lib::async::select_biased(
        read_messages(ws, *peer, target.generation, answers), write_loop(ws, *queue, target.token));

    VLOG_DEBUG(LOG_TARGET, "WebSocketClient is END");
    queue.reset();  // the queue closes: later sends on it fail
    peer->on_connection_end(target.generation);
    remove_server_data_files();
    VLOG_WARN(LOG_TARGET,
              "WebSocket connection terminated. Checking if main app is still running...");
    if (co_await check_engine_process(target.host, target.port, timings.probe_limit)) {
        VLOG_INFO(LOG_TARGET,
                  "Main app still running, connection may have been interrupted temporarily.");
        co_return;
    }
    VLOG_ERROR(LOG_TARGET, "Main app (engine) is not running. Exiting UI gracefully.");
    co_await velto_lib::async::sleep_for(timings.exit_pause);
    peer->exit_app();
}

Task<bool> check_engine_process(std::string host, std::uint16_t port,
                                std::chrono::milliseconds limit) {
    if (host.empty()) host = "127.0.0.1";
    const std::string address_text = host + ":" + std::to_string(port);
    VLOG_DEBUG(LOG_TARGET, "Checking engine process at: {}", address_text);
    beast::tcp_stream stream(co_await asio::this_coro::executor);
    stream.expires_after(limit);
    tcp::resolver resolver(co_await asio::this_coro::executor);
    auto [resolve_ec, endpoints] =
        co_await resolver.async_resolve(host, std::to_string(port), use_tuple);
    beast::error_code ec = resolve_ec;
    if (!ec) std::tie(ec, std::ignore) = co_await stream.async_connect(endpoints, use_tuple);
    if (!ec) {
        VLOG_DEBUG(LOG_TARGET, "Engine process is running (TCP connection successful)");
        stream.close();
        co_return true;
    }
    if (ec == beast::error::timeout) {
        VLOG_DEBUG(LOG_TARGET, "Engine process not responding (connection timeout)");
    } else {
        VLOG_DEBUG(LOG_TARGET, "Engine process not responding (connection error): {}",
                   ec.message());
    }
    co_return false;
}

}  // namespace velto::socket_client
