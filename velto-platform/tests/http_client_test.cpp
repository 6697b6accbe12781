// The HTTP client facility against a small server on 127.0.0.1 in the test process: libcurl
// natively, WinHTTP in the Windows build under Wine.
#include "velto-platform/os/http_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace velto_os {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

// Answers by path: "/echo" gives back the method, path, headers of interest and body; "/status"
// answers 404 with a body; "/silent" accepts the request and never answers.
class LocalServer {
  public:
    LocalServer() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        asio::co_spawn(io_, accept_loop(), asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    ~LocalServer() {
        io_.stop();
        thread_.join();
    }
    [[nodiscard]] std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) +
               std::string(path);
    }

  private:
    asio::awaitable<void> accept_loop() {
        for (;;) {
            auto socket =
                std::make_shared<tcp::socket>(co_await acceptor_.async_accept(asio::use_awaitable));
            asio::co_spawn(io_, serve(socket), asio::detached);
        }
    }

    asio::awaitable<void> serve(std::shared_ptr<tcp::socket> socket) {
        std::string buffer;
        const std::size_t head_end = co_await asio::async_read_until(
            *socket, asio::dynamic_buffer(buffer), "\r\n\r\n", asio::use_awaitable);
        const std::string head = buffer.substr(0, head_end);
        std::size_t length = 0;
        for (std::string_view name : {"Content-Length: ", "content-length: "}) {
            if (auto at = head.find(name); at != std::string::npos)
                length = std::stoul(head.substr(at + name.size()));
        }
        if (buffer.size() < head_end + length) {
            co_await asio::async_read(*socket, asio::dynamic_buffer(buffer),
                                      asio::transfer_exactly(head_end + length - buffer.size()),
                                      asio::use_awaitable);
        }
        const std::string body = buffer.substr(head_end, length);
        const std::string request_line = head.substr(0, head.find("\r\n"));
        std::string answer;
        if (request_line.find(" /silent") != std::string::npos) {
            held_.push_back(socket);  // answered never; closed when the server stops
            co_return;
        }
        if (request_line.find(" /status") != std::string::npos) {
            answer =
                "HTTP/1.1 404 Not Found\r\nContent-Length: 7\r\nX-Test: yes\r\n"
                "Connection: close\r\n\r\nmissing";
        } else {
            std::string type = "(none)";
            if (auto at = head.find("Content-Type: "); at != std::string::npos)
                type = head.substr(at + 14, head.find("\r\n", at) - at - 14);
            const std::string text = request_line + "\n" + type + "\n" + body;
            answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(text.size()) +
                     "\r\nConnection: close\r\n\r\n" + text;
        }
        co_await asio::async_write(*socket, asio::buffer(answer), asio::use_awaitable);
        socket->shutdown(tcp::socket::shutdown_both);
    }

    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::list<std::shared_ptr<tcp::socket>> held_;  // the io thread only
    std::thread thread_;
};

HttpRequest request_to(std::string method, std::string url, std::string body = {},
                       HttpLimits limits = {}) {
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.body = std::move(body);
    request.limits = limits;
    return request;
}

TEST(HttpClient, PostsTheBodyAndReadsTheWholeAnswer) {
    LocalServer server;
    std::string body = "part one\r\n";
    body += std::string(1, '\0') + std::string(100'000, 'x');  // bytes, not text
    HttpRequest request = request_to("POST", server.url("/echo?from=app&version=1.0.0"), body);
    request.headers = {{"Content-Type", "multipart/form-data; boundary=b"}};
    auto response = http_send(request);
    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(response->status, 200u);
    EXPECT_EQ(response->body,
              "POST /echo?from=app&version=1.0.0 HTTP/1.1\n"
              "multipart/form-data; boundary=b\n" +
                  body);
}

TEST(HttpClient, AnErrorStatusIsAnAnswerWithItsHeaders) {
    LocalServer server;
    auto response = http_send(request_to("GET", server.url("/status")));
    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(response->status, 404u);
    EXPECT_EQ(response->body, "missing");
    EXPECT_THAT(response->headers, ::testing::Contains(HttpHeader{"X-Test", "yes"}));
}

TEST(HttpClient, FailuresAreErrorsWithinTheLimits) {
    LocalServer server;
    const auto started = std::chrono::steady_clock::now();
    auto silent =
        http_send(request_to("POST", server.url("/silent"), "x", {.connect = 2s, .total = 500ms}));
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(silent.has_value()) << "a server that never answers fails the call";
    EXPECT_FALSE(silent.error().message.empty());
    EXPECT_LT(waited, 5s) << "the total limit bounds the wait";

    std::string closed_port;
    {
        LocalServer gone;
        closed_port = gone.url("/echo");
    }
    auto refused = http_send(request_to("GET", closed_port, "", {.connect = 2s, .total = 5s}));
    ASSERT_FALSE(refused.has_value());
    EXPECT_FALSE(refused.error().message.empty());

    auto not_http = http_send(request_to("GET", "file:///etc/hostname"));
    EXPECT_FALSE(not_http.has_value()) << "only http and https";
}

}  // namespace
}  // namespace velto_os
