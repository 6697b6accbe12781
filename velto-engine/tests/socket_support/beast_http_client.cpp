// beast_http_client.cpp -- the Beast side of the test clients' HTTP exchanges (the WebSocket client
// is in beast_ws_client.cpp: Beast's HTTP and WebSocket templates are compiled apart).
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cctype>

#include "velto-engine/tests/socket_support/run_until.hpp"
#include "velto-engine/tests/socket_support/socket_clients.hpp"

namespace velto_engine::socket_server::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Performs one HTTP request on a fresh loopback connection and returns the answer with its header
// names in lower case. Connecting blocks; the write and the read are asynchronous so that
// run_until can bound each by CLIENT_LIMIT. A failed connection or read gives back the answer as
// it was constructed, while a failed write still leads on to the read.
HttpAnswer http_exchange(std::uint16_t port, const std::string& method, const std::string& target,
                         const Headers& headers, const std::string& body) {
    asio::io_context io;
    beast::tcp_stream stream(io);
    HttpAnswer answer;
    boost::system::error_code ec;
    stream.socket().connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
    if (ec) return answer;
    http::request<http::string_body> request{http::string_to_verb(method), target, 11};
    if (request.method() == http::verb::unknown) request.method_string(method);
    request.set(http::field::host, "127.0.0.1");
    for (const auto& [name, value] : headers) request.insert(name, value);
    request.body() = body;
    // Content-Length is worked out from the body here, so a later change of the body would leave
    // it wrong.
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
    // 64 MiB, or 67108864 bytes: a longer body makes the read fail, and the caller gets an
    // unfilled answer.
    parser.body_limit(64 * 1024 * 1024);
    if (method == "HEAD") parser.skip(true);
    // The same flag serves both operations; left true from the write, it would make the read look
    // finished before it began.
    done = false;
    http::async_read(stream, buffer, parser, [&](beast::error_code e, std::size_t) {
        ec = e;
        done = true;
    });
    if (!run_until(io, done, CLIENT_LIMIT, [&] { stream.cancel(); }) || ec) return answer;
    const auto& response = parser.get();
    answer.status = response.result_int();
    for (const auto& field : response) {
        std::string name(field.name_string());
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        answer.headers[name] = std::string(field.value());
    }
    answer.body = response.body();
    return answer;
}

}  // namespace velto_engine::socket_server::testing
