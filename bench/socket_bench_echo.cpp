// socket_bench_echo.cpp -- the bare Beast WebSocket echo server that socket_server_bench sets
// beside the engine's server: what a round trip costs without the engine.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <thread>
#include <vector>

#include "socket_bench_servers.hpp"

namespace socket_bench {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct EchoServer {
    asio::io_context io;
    tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
    std::thread thread;
    std::uint16_t port = acceptor.local_endpoint().port();

    static asio::awaitable<void> session(tcp::socket socket) {
        websocket::stream<beast::tcp_stream> ws(std::move(socket));
        auto [ec] = co_await ws.async_accept(asio::as_tuple(asio::use_awaitable));
        if (ec) co_return;
        beast::flat_buffer buffer;
        for (;;) {
            auto [rec, n] = co_await ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
            if (rec) co_return;
            ws.text(ws.got_text());
            auto [wec, m] =
                co_await ws.async_write(buffer.data(), asio::as_tuple(asio::use_awaitable));
            if (wec) co_return;
            buffer.consume(buffer.size());
        }
    }
    asio::awaitable<void> accept_loop() {
        for (;;) {
            auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
            if (ec) co_return;
            asio::co_spawn(io, session(std::move(socket)), asio::detached);
        }
    }
    EchoServer() {
        asio::co_spawn(io, accept_loop(), asio::detached);
        thread = std::thread([this] { io.run(); });
    }
};

// The echo on as many threads as the engine's server runtime, for the throughput comparison.
struct PooledEchoServer : EchoServer {
    std::vector<std::thread> more;
    PooledEchoServer() {
        for (int i = 0; i < 3; ++i) more.emplace_back([this] { io.run(); });
    }
};

}  // namespace

// Never destroyed: their sessions are still open when the process ends.
std::uint16_t echo_server_port() {
    static auto* server = new EchoServer;
    return server->port;
}

std::uint16_t pooled_echo_server_port() {
    static auto* server = new PooledEchoServer;
    return server->port;
}

}  // namespace socket_bench
