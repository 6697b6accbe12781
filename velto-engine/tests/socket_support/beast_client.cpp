// beast_client.cpp -- the Beast side of the test clients: HTTP exchanges and a WebSocket client.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "velto-engine/tests/socket_support/socket_clients.hpp"

namespace velto_engine::socket_server::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {
// Runs what was started on `io` until `done` or the limit; a late operation is cancelled.
template <typename Cancel>
bool run_until(asio::io_context& io, const bool& done, std::chrono::milliseconds limit,
               Cancel cancel) {
    // A context that has run out of work stays stopped, and a later run_for would return at once;
    // restart clears that state for the operation just started.
    io.restart();
    io.run_for(limit);
    if (done) return true;
    cancel();
    io.restart();
    // The cancelled operation still has to call its handler, which writes to the caller's locals
    // through references. Running the context until it is empty gets that over before those locals
    // go away.
    io.run();
    return false;
}
}  // namespace

HttpAnswer http_exchange(std::uint16_t port, const std::string& method, const std::string& target,
                         const Headers& headers, const std::string& body) {
    asio::io_context io;
    beast::tcp_stream stream(io);
    HttpAnswer answer;
    boost::system::error_code ec;
    stream.socket().connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
    if (ec) return answer;
    http::request<http::string_body> request{http::string_to_verb(method), target, 11};
    // An unknown method name maps to verb::unknown, so its text is set by hand and goes out as
    // given.
    if (request.method() == http::verb::unknown) request.method_string(method);
    request.set(http::field::host, "127.0.0.1");
    // insert adds a field where set would replace it, so a name given twice is sent twice.
    for (const auto& [name, value] : headers) request.insert(name, value);
    request.body() = body;
    request.prepare_payload();
    bool done = false;
    http::async_write(stream, request, [&](beast::error_code e, std::size_t) {
        ec = e;
        done = true;
    });
    // A server that refuses early may close before the body is written; its answer still counts.
    (void)run_until(io, done, CLIENT_LIMIT, [&] { stream.cancel(); });
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    // An answer to HEAD may announce a length yet carries no body; without skip the parser would
    // wait for those bytes until the limit.
    if (method == "HEAD") parser.skip(true);
    done = false;
    http::async_read(stream, buffer, parser, [&](beast::error_code e, std::size_t) {
        ec = e;
        done = true;
    });
    // A partial answer is not used: the fields are filled in only once the whole response has been
    // parsed.
    if (!run_until(io, done, CLIENT_LIMIT, [&] { stream.cancel(); }) || ec) return answer;
    const auto& response = parser.get();
    answer.status = response.result_int();
    for (const auto& field : response) {
        // Lower case makes lookups independent of how the server spells a name. The cast to
        // unsigned char matters because std::tolower is undefined for negative values. If a field
        // repeats, its last value stays.
        std::string name(field.name_string());
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        answer.headers[name] = std::string(field.value());
    }
    answer.body = response.body();
    return answer;
}

struct BeastClient::Impl {
    // Declared before the stream, which is built on it and must be destroyed first.
    asio::io_context io;
    websocket::stream<beast::tcp_stream> ws{io};
    beast::flat_buffer buffer;
};

BeastClient::BeastClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
BeastClient::~BeastClient() = default;

std::unique_ptr<BeastClient> BeastClient::connect(std::uint16_t port, const std::string& origin,
                                                  const std::string& token) {
    auto impl = std::make_unique<Impl>();
    boost::system::error_code ec;
    beast::get_lowest_layer(impl->ws).socket().connect(
        tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
    if (ec) return nullptr;
    // The stream keeps the decorator and calls it while building the upgrade request, so origin
    // and token are captured by copy.
    impl->ws.set_option(websocket::stream_base::decorator([=](websocket::request_type& request) {
        request.set("origin", origin);
        request.set("token", token);
    }));
    bool done = false;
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
    impl_->ws.text(true);
    // asio::buffer does not copy the text; it stays valid because run_until returns only after the
    // handler has run.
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
    // Completes when the ping frame is written; a pong is not waited for.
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
    // async_read appends to the buffer, so without clearing it an answer would begin with the
    // message before.
    impl_->buffer.clear();
    impl_->ws.async_read(impl_->buffer, [&](beast::error_code e, std::size_t) {
        ec = e;
        done = true;
    });
    if (!run_until(impl_->io, done, limit, [&] { beast::get_lowest_layer(impl_->ws).cancel(); }) ||
        ec)
        return std::nullopt;
    return beast::buffers_to_string(impl_->buffer.data());
}

void BeastClient::close() {
    bool done = false;
    // Sends the close frame and waits for the peer's; an error ends the wait too and is not
    // reported.
    impl_->ws.async_close(websocket::close_code::normal, [&](beast::error_code) { done = true; });
    (void)run_until(impl_->io, done, CLIENT_LIMIT,
                    [&] { beast::get_lowest_layer(impl_->ws).cancel(); });
}

}  // namespace velto_engine::socket_server::testing
