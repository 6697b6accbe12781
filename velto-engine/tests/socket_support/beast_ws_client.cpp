// beast_ws_client.cpp -- the test clients' Beast WebSocket client.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "velto-engine/tests/socket_support/run_until.hpp"
#include "velto-engine/tests/socket_support/socket_clients.hpp"

namespace velto_engine::socket_server::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Drives one WebSocket connection for the tests, with asynchronous Beast operations turned into
// calls that wait for their end or a time limit. connect opens the TCP connection, performs the
// handshake on /ws and hands over a client only if both succeed; the other methods then use its
// stream. Each call starts a single asynchronous operation and runs io through run_until, so
// nothing moves between calls: a ping or close from the server is met only while a read or close
// is running.
struct BeastClient::Impl {
    asio::io_context io;
    websocket::stream<beast::tcp_stream> ws{io};
    beast::flat_buffer buffer;
};

BeastClient::BeastClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted where Impl is complete, as the unique_ptr needs its full type to delete it.
BeastClient::~BeastClient() = default;

std::unique_ptr<BeastClient> BeastClient::connect(std::uint16_t port, const std::string& origin,
                                                  const std::string& token) {
    auto impl = std::make_unique<Impl>();
    boost::system::error_code ec;
    beast::get_lowest_layer(impl->ws).socket().connect(
        tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
    if (ec) return nullptr;
    impl->ws.set_option(websocket::stream_base::decorator([=](websocket::request_type& request) {
        request.set("origin", origin);
        request.set("token", token);
    }));
    bool done = false;
    // The handler writes to locals by reference, so run_until must not return while the handshake
    // is still pending.
    impl->ws.async_handshake("127.0.0.1", "/ws", [&](beast::error_code e) {
        ec = e;
        done = true;
    });
    if (!run_until(impl->io, done, CLIENT_LIMIT,
                   [&] { beast::get_lowest_layer(impl->ws).cancel(); }) ||
        ec)
        return nullptr;
    return std::unique_ptr<BeastClient>(new BeastClient(std::move(impl)));
}

bool BeastClient::send_text(const std::string& text) {
    bool done = false;
    boost::system::error_code ec;
    // Marks the messages written next as text, not binary.
    impl_->ws.text(true);
    impl_->ws.async_write(asio::buffer(text), [&](beast::error_code e, std::size_t) {
        ec = e;
        done = true;
    });
    return run_until(impl_->io, done, CLIENT_LIMIT,
                     [&] { beast::get_lowest_layer(impl_->ws).cancel(); }) &&
           !ec;
}

bool BeastClient::ping() {
    bool done = false;
    boost::system::error_code ec;
    impl_->ws.async_ping({}, [&](beast::error_code e) {
        ec = e;
        done = true;
    });
    return run_until(impl_->io, done, CLIENT_LIMIT,
                     [&] { beast::get_lowest_layer(impl_->ws).cancel(); }) &&
           !ec;
}

std::optional<std::string> BeastClient::read_text(std::chrono::milliseconds limit) {
    bool done = false;
    boost::system::error_code ec;
    impl_->buffer.clear();
    impl_->ws.async_read(impl_->buffer, [&](beast::error_code e, std::size_t) {
        ec = e;
        done = true;
    });
    if (!run_until(impl_->io, done, limit, [&] { beast::get_lowest_layer(impl_->ws).cancel(); }) ||
        ec)
        return std::nullopt;
    // A message sent in several frames arrives whole; the text is copied out, so the next read may
    // clear the buffer.
    return beast::buffers_to_string(impl_->buffer.data());
}

void BeastClient::close() {
    bool done = false;
    // The close handshake includes the peer's reply, so a silent peer can hold this call up to
    // CLIENT_LIMIT.
    impl_->ws.async_close(websocket::close_code::normal, [&](beast::error_code) { done = true; });
    (void)run_until(impl_->io, done, CLIENT_LIMIT,
                    [&] { beast::get_lowest_layer(impl_->ws).cancel(); });
}

}  // namespace velto_engine::socket_server::testing
