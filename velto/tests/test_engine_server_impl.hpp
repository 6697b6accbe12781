// test_engine_server_impl.hpp -- the test engine server's state, shared by its HTTP side
// (test_engine_server.cpp: the listener, plain GETs, the upgrade's check) and its WebSocket side
// (test_engine_ws.cpp: the sessions), so that Beast's HTTP and WebSocket templates are compiled
// apart.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "test_engine_server.hpp"
#include "velto-lib/async/runtime.hpp"
#include "velto-lib/async/unbounded_channel.hpp"

namespace velto::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using velto_lib::async::Task;
// Makes each awaited operation give its error code as the first tuple element instead of throwing,
// so a lost connection ends a coroutine by a plain return.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// State shared by the runtime's tasks and the test's own threads. Locks are kept short: released
// before a handler is called, a frame is queued or a coroutine suspends.
struct TestEngineServer::Impl {
    // One item of a session's outgoing queue. Drops and close frames travel with the texts, which
    // keeps them in the order they were sent.
    struct Out {
        enum class Kind : std::uint8_t { text, close, drop } kind = Kind::text;
        std::string text;  // a close frame's reason
        std::uint16_t close_code = 0;
    };

    struct Session {
        explicit Session(velto_lib::async::UnboundedSender<Out> sender) : out(std::move(sender)) {}
        // The session's place in `sessions`, set once when it is added. It stays valid because
        // entries are not erased.
        std::size_t index = 0;
        velto_lib::async::UnboundedSender<Out> out;
        // Guarded by the server's mutex, although it is kept here.
        std::size_t pings = 0;
    };

    explicit Impl(std::string t)
        : token(std::move(t)), runtime(std::make_unique<velto_lib::async::Runtime>(1)) {
        // The acceptor needs the runtime's executor and has no default constructor, hence the
        // optional filled in here.
        acceptor.emplace(runtime->executor());
    }
    // The tasks refer to this object: they go with the runtime, before anything else.
    ~Impl() {
        // The acceptor is bound to the runtime's executor, so it goes while that still exists.
        acceptor.reset();
        runtime.reset();
    }

    std::string token;
    std::unique_ptr<velto_lib::async::Runtime> runtime;
    std::optional<tcp::acceptor> acceptor;
    std::uint16_t port = 0;

    mutable std::mutex mutex;  // guards the fields below
    // Notified when a connection, refusal, session, request, response or GET is recorded. Pings do
    // not notify, so a test has to poll for them.
    std::condition_variable changed;
    std::function<std::optional<VlResponse>(const VlRequest&)> handler;
    bool hold = false;
    bool stalled = false;
    // Each request is kept with the index of the session that is to get its answer.
    std::vector<std::pair<std::size_t, VlRequest>> held;
    std::vector<std::shared_ptr<Session>> sessions;
    std::vector<Handshake> handshakes;
    std::size_t refused = 0;
    std::size_t connections = 0;
    std::vector<VlRequest> requests;
    std::vector<VlResponse> responses;
    std::map<std::string, std::string> pages;
    std::vector<std::string> gets;

    // Runs on the session's reader or on the thread that releases held requests. The handler is
    // copied out and called without the lock, so it may use the server's own methods.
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
        // The request's id is copied over whatever the handler put there, so that answers sent out
        // of order can still be matched. A request without an id leaves the headers as they are.
        if (auto id = velto_lib::socket::get_request_id(request)) r->headers["request_id"] = *id;
        send(session, Out{Out::Kind::text, velto_lib::socket::response_display(*r), 0});
    }

    // Queues without waiting for the write; an index with no session is ignored. The shared
    // pointer keeps the session alive after the lock is released.
    void send(std::size_t session, Out out) {
        std::shared_ptr<Session> s;
        {
            std::lock_guard lock(mutex);
            if (session >= sessions.size()) return;
            s = sessions[session];
        }
        (void)s->out.send(std::move(out));
    }

    // Tries the text as a request first and as a response only if that fails; a text that is
    // neither is dropped without a record.
    void on_text(std::size_t session, const std::string& text) {
        if (auto request = velto_lib::socket::read_request(text)) {
            bool keep = false;
            {
                std::lock_guard lock(mutex);
                // Recorded before it is answered, so a client that has its answer also finds the
                // request in `requests`. `hold` is read and acted on under the same lock.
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

    Task<void> accept_loop();
    static Task<void> serve(Impl* self, tcp::socket socket);
    // Both references are used across suspensions, so the caller has to keep them alive until the
    // task is done.
    Task<void> serve_http(beast::tcp_stream& stream, const http::request<http::string_body>& req);
};

// The session of an upgrade `req` on `stream` that passed the check, until it ends.
Task<void> run_ws_session(TestEngineServer::Impl* self, beast::tcp_stream& stream,
                          const http::request<http::string_body>& req, const Handshake& hs);

}  // namespace velto::test
