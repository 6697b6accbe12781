#include "test_engine_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

#include "velto-lib/async/runtime.hpp"
#include "velto-lib/async/time.hpp"
#include "velto-lib/async/unbounded_channel.hpp"

namespace velto::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using velto_lib::async::Task;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

namespace {
struct Out {
    enum class Kind : std::uint8_t { text, close, drop } kind = Kind::text;
    std::string text;  // a close frame's reason
    std::uint16_t close_code = 0;
};

struct Session {
    explicit Session(velto_lib::async::UnboundedSender<Out> sender) : out(std::move(sender)) {}
    std::size_t index = 0;
    velto_lib::async::UnboundedSender<Out> out;
    std::size_t pings = 0;
};
}  // namespace

struct TestEngineServer::Impl {
    explicit Impl(std::string t)
        : token(std::move(t)), runtime(std::make_unique<velto_lib::async::Runtime>(1)) {
        acceptor.emplace(runtime->executor());
    }
    // The tasks refer to this object: they go with the runtime, before anything else.
    ~Impl() {
        acceptor.reset();
        runtime.reset();
    }

    std::string token;
    std::unique_ptr<velto_lib::async::Runtime> runtime;
    std::optional<tcp::acceptor> acceptor;
    std::uint16_t port = 0;

    mutable std::mutex mutex;  // guards the fields below
    std::condition_variable changed;
    std::function<std::optional<VlResponse>(const VlRequest&)> handler;
    bool hold = false;
    bool stalled = false;
    std::vector<std::pair<std::size_t, VlRequest>> held;
    std::vector<std::shared_ptr<Session>> sessions;
    std::vector<Handshake> handshakes;
    std::size_t refused = 0;
    std::vector<VlRequest> requests;
    std::vector<VlResponse> responses;
    std::map<std::string, std::string> pages;
    std::vector<std::string> gets;

    void answer(std::size_t session, const VlRequest& request) {
        std::function<std::optional<VlResponse>(const VlRequest&)> h;
        {
            std::lock_guard lock(mutex);
            h = handler;
        }
        std::optional<VlResponse> r;
        if (h) {
            r = h(request);
        } else {
            r = velto_lib::socket::new_response(velto_lib::socket::OK);
            r->data = Json{{"echo", request.path}};
        }
        if (!r) return;
        if (auto id = velto_lib::socket::get_request_id(request)) r->headers["request_id"] = *id;
        send(session, Out{Out::Kind::text, velto_lib::socket::response_display(*r), 0});
    }

    void send(std::size_t session, Out out) {
        std::shared_ptr<Session> s;
        {
            std::lock_guard lock(mutex);
            if (session >= sessions.size()) return;
            s = sessions[session];
        }
        (void)s->out.send(std::move(out));
    }

    void on_text(std::size_t session, const std::string& text) {
        if (auto request = velto_lib::socket::read_request(text)) {
            bool keep = false;
            {
                std::lock_guard lock(mutex);
                requests.push_back(*request);
                keep = hold;
                if (keep) held.emplace_back(session, *request);
            }
            changed.notify_all();
            if (!keep) answer(session, *request);
            return;
        }
        if (auto response = velto_lib::socket::read_response(text)) {
            {
                std::lock_guard lock(mutex);
                responses.push_back(*response);
            }
            changed.notify_all();
        }
    }

    Task<void> accept_loop() {
        for (;;) {
            auto [ec, socket] = co_await acceptor->async_accept(use_tuple);
            if (ec) co_return;
            runtime->spawn("velto::test", serve(this, std::move(socket)));
        }
    }

    static Task<void> serve(Impl* self, tcp::socket socket) {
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
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            hs.headers[name] = std::string(field.value());
        }
        const bool authorised = hs.headers.contains("origin") && hs.headers.contains("token") &&
                                hs.headers["token"] == self->token;
        if (!authorised) {
            {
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
        websocket::stream<beast::tcp_stream> ws(std::move(stream));
        auto [accept_ec] = co_await ws.async_accept(req, use_tuple);
        if (accept_ec) co_return;
        auto [out_sender, out_receiver] = velto_lib::async::unbounded_channel<Out>();
        auto session = std::make_shared<Session>(out_sender);
        {
            std::lock_guard lock(self->mutex);
            session->index = self->sessions.size();
            self->sessions.push_back(session);
            self->handshakes.push_back(hs);
        }
        self->changed.notify_all();
        ws.control_callback([self, session](websocket::frame_type kind, beast::string_view) {
            if (kind == websocket::frame_type::ping) {
                std::lock_guard lock(self->mutex);
                ++session->pings;
            }
        });
        // Writer: one frame at a time.
        auto writer = [](Impl*, websocket::stream<beast::tcp_stream>& ws,
                         velto_lib::async::UnboundedReceiver<Out> rx) -> Task<void> {
            for (;;) {
                auto out = co_await rx.recv();
                if (!out) co_return;
                switch (out->kind) {
                    case Out::Kind::text:
                        (void)co_await ws.async_write(asio::buffer(out->text), use_tuple);
                        break;
                    case Out::Kind::close: {
                        websocket::close_reason reason;
                        reason.code = out->close_code;
                        reason.reason = out->text;
                        (void)co_await ws.async_close(reason, use_tuple);
                        break;
                    }
                    case Out::Kind::drop: {
                        beast::error_code ignored;
                        beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both,
                                                                      ignored);
                        beast::get_lowest_layer(ws).socket().close(ignored);
                        co_return;
                    }
                }
            }
        };
        auto reader = [](Impl* self, websocket::stream<beast::tcp_stream>& ws,
                         std::size_t index) -> Task<void> {
            for (;;) {
                for (;;) {
                    bool stalled = false;
                    {
                        std::lock_guard lock(self->mutex);
                        stalled = self->stalled;
                    }
                    if (!stalled) break;
                    co_await velto_lib::async::sleep_for(std::chrono::milliseconds(20));
                }
                beast::flat_buffer b;
                auto [read_ec, bytes] = co_await ws.async_read(b, use_tuple);
                if (read_ec) co_return;
                if (ws.got_text()) self->on_text(index, beast::buffers_to_string(b.data()));
            }
        };
        (void)co_await velto_lib::async::select(reader(self, ws, session->index),
                                                writer(self, ws, std::move(out_receiver)));
    }

    Task<void> serve_http(beast::tcp_stream& stream, const http::request<http::string_body>& req) {
        std::string target(req.target());
        std::optional<std::string> body;
        {
            std::lock_guard lock(mutex);
            gets.push_back(target);
            const auto path = target.substr(0, target.find('?'));
            if (auto it = pages.find(path); it != pages.end()) body = it->second;
        }
        changed.notify_all();
        http::response<http::string_body> res{body ? http::status::ok : http::status::no_content,
                                              req.version()};
        res.set(http::field::content_type, "text/html; charset=utf-8");
        if (body) res.body() = *body;
        res.prepare_payload();
        (void)co_await http::async_write(stream, res, use_tuple);
    }
};

TestEngineServer::TestEngineServer(std::string token)
    : impl_(std::make_unique<Impl>(std::move(token))) {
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
void TestEngineServer::set_handler(std::function<std::optional<VlResponse>(const VlRequest&)> h) {
    std::lock_guard lock(impl_->mutex);
    impl_->handler = std::move(h);
}
void TestEngineServer::hold_answers(bool hold) {
    std::lock_guard lock(impl_->mutex);
    impl_->hold = hold;
}
void TestEngineServer::release_held_reversed() {
    std::vector<std::pair<std::size_t, VlRequest>> held;
    {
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
void TestEngineServer::serve_http(std::string path, std::string html) {
    std::lock_guard lock(impl_->mutex);
    impl_->pages[std::move(path)] = std::move(html);
}
std::size_t TestEngineServer::session_count() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->sessions.size();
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
void TestEngineServer::drop(std::size_t session) {
    impl_->send(session, Out{Out::Kind::drop, {}, 0});
}
void TestEngineServer::shut_down() {
    std::promise<void> done;
    asio::post(impl_->acceptor->get_executor(), [&] {
        beast::error_code ignored;
        impl_->acceptor->close(ignored);
        done.set_value();
    });
    done.get_future().wait();
    std::size_t count = session_count();
    for (std::size_t i = 0; i < count; ++i) drop(i);
}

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
