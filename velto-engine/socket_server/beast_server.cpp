// beast_server.cpp -- the HTTP half of the Beast server: the listener and the HTTP exchanges of
// "/ws" and "/http"; an upgraded connection goes to beast_session.cpp. What the server decides
// (statuses, texts, sessions) lives in plain code beside them.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "velto-engine/socket_server/beast_session.hpp"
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
using tcp = asio::ip::tcp;
using velto_lib::async::Task;
using velto_lib::socket::VlResponse;
constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

constexpr auto BODY_TIMEOUT = std::chrono::seconds(30);
// How long a connection that was answered and closed still takes in what its client sends.
constexpr auto LINGER_LIMIT = std::chrono::seconds(2);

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

void report_failure(std::exception_ptr failure) {
    if (failure) velto_lib::async::report_task_failure(TARGET, failure);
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
        // Built before the await: GCC 12 destroys temporaries of an await expression twice.
        SessionConfig config{core->config.registry, core->config.routes,
                             core->config.liveness_period};
        Request request = parser.release();
        co_await run_session(std::move(connection->stream), std::move(request), std::move(*origin),
                             std::move(config));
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
