// test_engine_server.cpp -- the test engine server's listener, its plain GETs and the upgrade's
// check; the WebSocket sessions are in test_engine_ws.cpp.
#include "test_engine_server.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <algorithm>
#include <future>
#include <mutex>

#include "test_engine_server_impl.hpp"

namespace velto::test {

namespace websocket = beast::websocket;
using Out = TestEngineServer::Impl::Out;

// Runs until an accept fails, as it does once `shut_down` closes the acceptor. Each socket is
// served by a task of its own, so a long session does not keep the next connection waiting.
Task<void> TestEngineServer::Impl::accept_loop() {
    for (;;) {
        auto [ec, socket] = co_await acceptor->async_accept(use_tuple);
        if (ec) co_return;
        {
            std::lock_guard lock(mutex);
            ++connections;
        }
        changed.notify_all();
        runtime->spawn("velto::test", serve(this, std::move(socket)));
    }
}

// Reads one request and picks the path: anything but an upgrade gets one plain answer and the
// connection ends, while an upgrade has to pass the header check before it becomes a session.
// `stream`, `req` and `hs` live in this coroutine's frame and the callees borrow them, so those
// are awaited here and not spawned.
Task<void> TestEngineServer::Impl::serve(Impl* self, tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    http::request<http::string_body> req;
    auto [ec, n] = co_await http::async_read(stream, buffer, req, use_tuple);
    if (ec) co_return;
    if (!websocket::is_upgrade(req)) {
        co_await self->serve_http(stream, req);
        co_return;
    }
    Handshake hs;
    for (const auto& field : req) {
        std::string name(field.name_string());
        // HTTP header names ignore case but the map's keys do not, so "Origin" is stored as
        // "origin" for the lookups below. The lambda takes an unsigned char because std::tolower
        // is undefined for negative values.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        hs.headers[name] = std::string(field.value());
    }
    // The origin only has to be present, while the token must match exactly. `contains` comes
    // before operator[], which would otherwise add an empty "token" entry to the headers.
    const bool authorised = hs.headers.contains("origin") && hs.headers.contains("token") &&
                            hs.headers["token"] == self->token;
    if (!authorised) {
        {
            // Counted before the 401 is written, so a client that has read the refusal finds the
            // count already raised.
            std::lock_guard lock(self->mutex);
            ++self->refused;
        }
        self->changed.notify_all();
        http::response<http::string_body> res{http::status::unauthorized, req.version()};
        res.body() = "invalid token";
        res.prepare_payload();
        (void)co_await http::async_write(stream, res, use_tuple);
        co_return;
    }
    co_await run_ws_session(self, stream, req, hs);
}

// Records the request and copies the page out under one lock, so that no lock is held while the
// coroutine is suspended in the write.
Task<void> TestEngineServer::Impl::serve_http(beast::tcp_stream& stream,
                                              const http::request<http::string_body>& req) {
    std::string target(req.target());
    std::optional<std::string> body;
    {
        std::lock_guard lock(mutex);
        gets.push_back(target);
        // The query is cut off for the lookup only: "/a.html?x=1" finds the page "/a.html", while
        // `gets` keeps the whole target. Without a '?', find gives npos and substr keeps
        // everything.
        const auto path = target.substr(0, target.find('?'));
        if (auto it = pages.find(path); it != pages.end()) body = it->second;
    }
    changed.notify_all();
    // A path with no page is answered with 204 and no body, not with an error status.
    http::response<http::string_body> res{body ? http::status::ok : http::status::no_content,
                                          req.version()};
    res.set(http::field::content_type, "text/html; charset=utf-8");
    if (body) res.body() = *body;
    res.prepare_payload();
    (void)co_await http::async_write(stream, res, use_tuple);
}
TestEngineServer::TestEngineServer(std::string token)
    : impl_(std::make_unique<Impl>(std::move(token))) {
    // Port 0 lets the system pick a free port, which is then read back from the bound socket. It
    // is stored before the accept loop starts and not written again, so `port` reads it without
    // the lock. A failing open, bind or listen throws out of the constructor.
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor->open(endpoint.protocol());
    impl_->acceptor->bind(endpoint);
    impl_->acceptor->listen();
    impl_->port = impl_->acceptor->local_endpoint().port();
    impl_->runtime->spawn("velto::test", impl_->accept_loop());
}

TestEngineServer::~TestEngineServer() {
    shut_down();
}

std::uint16_t TestEngineServer::port() const {
    return impl_->port;
}
const std::string& TestEngineServer::token() const {
    return impl_->token;
}
// An answer already under way keeps the handler it has copied; the new one serves those that start
// later.
void TestEngineServer::set_handler(std::function<std::optional<VlResponse>(const VlRequest&)> h) {
    std::lock_guard lock(impl_->mutex);
    impl_->handler = std::move(h);
}
// Turning the hold off leaves the requests already kept where they are, until
// `release_held_reversed` takes them.
void TestEngineServer::hold_answers(bool hold) {
    std::lock_guard lock(impl_->mutex);
    impl_->hold = hold;
}
void TestEngineServer::release_held_reversed() {
    std::vector<std::pair<std::size_t, VlRequest>> held;
    {
        // The list is taken under the lock and answered after it, because `answer` locks the same
        // non-recursive mutex. Requests kept as 1, 2, 3 are answered 3, 2, 1, each on the session
        // it came from.
        std::lock_guard lock(impl_->mutex);
        held.swap(impl_->held);
    }
    std::reverse(held.begin(), held.end());
    for (auto& [session, request] : held) impl_->answer(session, request);
}
void TestEngineServer::stall(bool stalled) {
    std::lock_guard lock(impl_->mutex);
    impl_->stalled = stalled;
}
// `path` is given without a query, as the lookup strips it. A second call with the same path
// replaces the page.
void TestEngineServer::serve_http(std::string path, std::string html) {
    std::lock_guard lock(impl_->mutex);
    impl_->pages[std::move(path)] = std::move(html);
}
// Counts the sessions opened so far, ended ones included, since entries are not removed.
std::size_t TestEngineServer::session_count() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->sessions.size();
}
std::size_t TestEngineServer::connections() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->connections;
}
std::vector<Handshake> TestEngineServer::handshakes() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->handshakes;
}
std::size_t TestEngineServer::refused_handshakes() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->refused;
}
std::size_t TestEngineServer::pings(std::size_t session) const {
    std::lock_guard lock(impl_->mutex);
    return session < impl_->sessions.size() ? impl_->sessions[session]->pings : 0;
}
void TestEngineServer::send_request(std::size_t session, const VlRequest& request) {
    impl_->send(session, Out{Out::Kind::text, velto_lib::socket::request_display(request), 0});
}
void TestEngineServer::send_text(std::size_t session, std::string text) {
    impl_->send(session, Out{Out::Kind::text, std::move(text), 0});
}
void TestEngineServer::close_with_frame(std::size_t session, std::uint16_t code,
                                        std::string reason) {
    impl_->send(session, Out{Out::Kind::close, std::move(reason), code});
}
// Queued like any frame, so texts sent to the session earlier are written before the connection
// goes.
void TestEngineServer::drop(std::size_t session) {
    impl_->send(session, Out{Out::Kind::drop, {}, 0});
}
void TestEngineServer::shut_down() {
    std::promise<void> done;
    // The acceptor is not thread-safe and `accept_loop` may be waiting on it, so it is closed on
    // its own executor. The wait keeps `done`, captured by reference, alive until then. A call
    // from a task on that executor could block the very thread it waits for.
    asio::post(impl_->acceptor->get_executor(), [&] {
        beast::error_code ignored;
        impl_->acceptor->close(ignored);
        done.set_value();
    });
    done.get_future().wait();
    std::size_t count = session_count();
    // The drops are only queued, so sessions may still be ending when this returns. A repeated
    // call, as from the destructor, closes an acceptor already closed and ignores the error.
    for (std::size_t i = 0; i < count; ++i) drop(i);
}

// Looks through all requests recorded so far, then again at each wake-up, and gives the earliest
// match. Nothing is consumed: the same `match` finds the same request next time. `match` runs with
// the mutex held, so it must not call back into the server.
std::optional<VlRequest> TestEngineServer::wait_request(
    const std::function<bool(const VlRequest&)>& match, std::chrono::milliseconds limit) {
    std::unique_lock lock(impl_->mutex);
    std::optional<VlRequest> found;
    impl_->changed.wait_for(lock, limit, [&] {
        for (const auto& r : impl_->requests)
            if (match(r)) {
                found = r;
                return true;
            }
        return false;
    });
    return found;
}
std::optional<VlResponse> TestEngineServer::wait_response(
    const std::function<bool(const VlResponse&)>& match, std::chrono::milliseconds limit) {
    std::unique_lock lock(impl_->mutex);
    std::optional<VlResponse> found;
    impl_->changed.wait_for(lock, limit, [&] {
        for (const auto& r : impl_->responses)
            if (match(r)) {
                found = r;
                return true;
            }
        return false;
    });
    return found;
}
// Since ended sessions still count, waiting for a reconnect means asking for one more than before:
// 2 after the first session has dropped.
bool TestEngineServer::wait_sessions(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, limit, [&] { return impl_->sessions.size() >= count; });
}
std::vector<VlRequest> TestEngineServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}
std::vector<std::string> TestEngineServer::http_gets() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->gets;
}

}  // namespace velto::test
