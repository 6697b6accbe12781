// local_http_server.hpp -- a small HTTP/1.1 server for tests, on 127.0.0.1 only, in the test
// process: each connection carries one request, which a handler answers in one of the ways an
// answer can arrive (whole, in timed pieces, chunked, stalled, cut short, or never). Every
// request target is recorded in arrival order. The handler runs on the server's own thread.
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace dravel_test {

// What the client sent: the request line, its target (path and query), the path alone, the
// header block (request line included, up to the blank line) and the body (by Content-Length).
struct HttpRequestSeen {
    std::string request_line;
    std::string target;
    std::string path;
    std::string head;
    std::string body = {};

    // The value of the first header named `name` (letter case ignored), none when absent.
    [[nodiscard]] std::optional<std::string> header(std::string_view name) const {
        std::size_t line = head.find("\r\n");
        while (line != std::string::npos && line + 2 < head.size()) {
            const std::size_t start = line + 2;
            line = head.find("\r\n", start);
            const std::string_view text = std::string_view(head).substr(
                start, line == std::string::npos ? line : line - start);
            const std::size_t colon = text.find(':');
            if (colon != name.size()) continue;
            bool same = true;
            for (std::size_t i = 0; i < colon && same; ++i)
                same = ascii_lower(text[i]) == ascii_lower(name[i]);
            if (!same) continue;
            std::string_view value = text.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            return std::string(value);
        }
        return std::nullopt;
    }

  private:
    static char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
};

enum class HttpDelivery {
    with_length,     // Content-Length, the body in pieces of `piece` bytes
    without_length,  // no length, the connection closes at the end
    chunked,         // Transfer-Encoding: chunked
    stall,           // `stall_after` bytes, then nothing (the connection stays open)
    cut,             // announces the whole length, sends `stall_after` bytes, then closes
    silent,          // nothing at all (the connection stays open)
};

struct HttpAnswer {
    unsigned status = 200;
    std::string body = {};
    HttpDelivery delivery = HttpDelivery::with_length;
    std::size_t piece = 64 * 1024;
    std::size_t stall_after = 0;
    std::string location = {};  // sent as the Location header when not empty
    // Sent in this order after the Location header, before "Connection: close".
    std::vector<std::pair<std::string, std::string>> headers = {};
};

class LocalHttpServer {
  public:
    using Handler = std::function<HttpAnswer(const HttpRequestSeen&)>;

    explicit LocalHttpServer(Handler handler)
        : handler_(std::move(handler)),
          acceptor_(io_, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)) {
        boost::asio::co_spawn(io_, accept_loop(), boost::asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    ~LocalHttpServer() {
        io_.stop();
        thread_.join();
    }
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    [[nodiscard]] std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    // "127.0.0.1:PORT".
    [[nodiscard]] std::string authority() const { return "127.0.0.1:" + std::to_string(port()); }
    [[nodiscard]] std::string url(std::string_view path) const {
        return "http://" + authority() + std::string(path);
    }
    // The request targets (path and query) in arrival order.
    [[nodiscard]] std::vector<std::string> targets() const {
        std::lock_guard lock(mutex_);
        return targets_;
    }

  private:
    using tcp = boost::asio::ip::tcp;
    template <typename T>
    using awaitable = boost::asio::awaitable<T>;

    awaitable<void> accept_loop() {
        for (;;) {
            auto socket = std::make_shared<tcp::socket>(
                co_await acceptor_.async_accept(boost::asio::use_awaitable));
            boost::asio::co_spawn(io_, serve(socket), boost::asio::detached);
        }
    }

    static std::string reason(unsigned status) {
        switch (status) {
            case 200:
                return "OK";
            case 301:
                return "Moved Permanently";
            case 302:
                return "Found";
            case 303:
                return "See Other";
            case 307:
                return "Temporary Redirect";
            case 308:
                return "Permanent Redirect";
            case 404:
                return "Not Found";
            case 500:
                return "Internal Server Error";
            case 503:
                return "Service Unavailable";
            default:
                return "Other";
        }
    }

    awaitable<void> pause(std::chrono::milliseconds time) {
        boost::asio::steady_timer timer(io_, time);
        co_await timer.async_wait(boost::asio::use_awaitable);
    }

    awaitable<HttpRequestSeen> read_request(tcp::socket& socket) {
        namespace asio = boost::asio;
        std::string buffer;
        const std::size_t head_end = co_await asio::async_read_until(
            socket, asio::dynamic_buffer(buffer), "\r\n\r\n", asio::use_awaitable);
        HttpRequestSeen request;
        request.head = buffer.substr(0, head_end);
        const std::size_t length =
            std::stoul(request.header("Content-Length").value_or(std::string("0")));
        if (buffer.size() < head_end + length) {
            co_await asio::async_read(socket, asio::dynamic_buffer(buffer),
                                      asio::transfer_exactly(head_end + length - buffer.size()),
                                      asio::use_awaitable);
        }
        request.body = buffer.substr(head_end, length);
        request.request_line = request.head.substr(0, request.head.find("\r\n"));
        const std::string& line = request.request_line;
        const auto first = line.find(' ');
        request.target = line.substr(first + 1, line.rfind(' ') - first - 1);
        request.path = request.target.substr(0, request.target.find('?'));
        co_return request;
    }

    awaitable<void> serve(std::shared_ptr<tcp::socket> socket) {
        namespace asio = boost::asio;
        try {
            const HttpRequestSeen request = co_await read_request(*socket);
            {
                std::lock_guard lock(mutex_);
                targets_.push_back(request.target);
            }
            const HttpAnswer answer = handler_(request);
            if (answer.delivery == HttpDelivery::silent) {
                held_.push_back(socket);  // answered never; closed when the server stops
                co_return;
            }
            std::string head =
                "HTTP/1.1 " + std::to_string(answer.status) + " " + reason(answer.status) + "\r\n";
            switch (answer.delivery) {
                case HttpDelivery::with_length:
                case HttpDelivery::stall:
                case HttpDelivery::cut:
                    head += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
                    break;
                case HttpDelivery::chunked:
                    head += "Transfer-Encoding: chunked\r\n";
                    break;
                case HttpDelivery::without_length:
                case HttpDelivery::silent:
                    break;
            }
            if (!answer.location.empty()) head += "Location: " + answer.location + "\r\n";
            for (const auto& [name, value] : answer.headers) head += name + ": " + value + "\r\n";
            head += "Connection: close\r\n\r\n";
            co_await asio::async_write(*socket, asio::buffer(head), asio::use_awaitable);
            std::string_view body = answer.body;
            if (answer.delivery == HttpDelivery::stall || answer.delivery == HttpDelivery::cut)
                body = body.substr(0, answer.stall_after);
            while (!body.empty()) {
                const std::string_view piece = body.substr(0, answer.piece);
                body.remove_prefix(piece.size());
                if (answer.delivery == HttpDelivery::chunked) {
                    char size[32];
                    std::snprintf(size, sizeof(size), "%zx\r\n", piece.size());
                    std::string framed = size + std::string(piece) + "\r\n";
                    co_await asio::async_write(*socket, asio::buffer(framed), asio::use_awaitable);
                } else {
                    co_await asio::async_write(*socket, asio::buffer(piece), asio::use_awaitable);
                }
                // Pieces apart in time, so the client sees them one by one.
                co_await pause(std::chrono::milliseconds(2));
            }
            if (answer.delivery == HttpDelivery::chunked)
                co_await asio::async_write(*socket, asio::buffer(std::string_view("0\r\n\r\n")),
                                           asio::use_awaitable);
            if (answer.delivery == HttpDelivery::stall) {
                held_.push_back(socket);  // never answered further; closed when the server stops
                co_return;
            }
            socket->shutdown(tcp::socket::shutdown_both);
        } catch (const std::exception&) {
            // The client went away: nothing more to answer.
        }
    }

    Handler handler_;
    boost::asio::io_context io_;
    tcp::acceptor acceptor_;
    mutable std::mutex mutex_;  // guards `targets_`
    std::vector<std::string> targets_;
    std::list<std::shared_ptr<tcp::socket>> held_;  // the io thread only
    std::thread thread_;
};

}  // namespace dravel_test
