// update_site.hpp -- a stand-in for the product's site on 127.0.0.1, in the test process: answers
// by path (the query is recorded, not matched) in one of the ways a download can go; and an
// engine link that records what the updater asked of the engine.
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "velto-engine/updater/updater.hpp"

namespace velto_engine::updater::testing {

namespace asio = boost::asio;
using asio::ip::tcp;

enum class Delivery {
    with_length,     // Content-Length, the body in pieces of `piece` bytes
    without_length,  // no length, the connection closes at the end
    chunked,         // Transfer-Encoding: chunked
    stall,           // `stall_after` bytes, then nothing (the connection stays open)
    cut,             // announces the whole length, sends `stall_after` bytes, then closes
};

struct Answer {
    unsigned status = 200;
    std::string body;
    Delivery delivery = Delivery::with_length;
    std::size_t piece = 64 * 1024;
    std::size_t stall_after = 0;
    std::string location = {};  // sent as the Location header when not empty
};

class UpdateSite {
  public:
    UpdateSite() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        asio::co_spawn(io_, accept_loop(), asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    ~UpdateSite() {
        io_.stop();
        thread_.join();
    }
    UpdateSite(const UpdateSite&) = delete;
    UpdateSite& operator=(const UpdateSite&) = delete;

    [[nodiscard]] std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) +
               std::string(path);
    }
    void answer(const std::string& path, Answer answer) {
        std::lock_guard lock(mutex_);
        answers_[path] = std::move(answer);
    }
    // The request targets (path and query) in arrival order.
    [[nodiscard]] std::vector<std::string> targets() const {
        std::lock_guard lock(mutex_);
        return targets_;
    }

  private:
    asio::awaitable<void> accept_loop() {
        for (;;) {
            auto socket =
                std::make_shared<tcp::socket>(co_await acceptor_.async_accept(asio::use_awaitable));
            asio::co_spawn(io_, serve(socket), asio::detached);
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

    asio::awaitable<void> pause(std::chrono::milliseconds time) {
        asio::steady_timer timer(io_, time);
        co_await timer.async_wait(asio::use_awaitable);
    }

    asio::awaitable<void> serve(std::shared_ptr<tcp::socket> socket) {
        std::string buffer;
        try {
            co_await asio::async_read_until(*socket, asio::dynamic_buffer(buffer), "\r\n\r\n",
                                            asio::use_awaitable);
        } catch (const std::exception&) {
            co_return;
        }
        const std::string line = buffer.substr(0, buffer.find("\r\n"));
        const auto first = line.find(' ');
        const std::string target = line.substr(first + 1, line.rfind(' ') - first - 1);
        const std::string path = target.substr(0, target.find('?'));
        Answer answer{.status = 404, .body = "no such page"};
        {
            std::lock_guard lock(mutex_);
            targets_.push_back(target);
            if (auto found = answers_.find(path); found != answers_.end()) answer = found->second;
        }
        std::string head =
            "HTTP/1.1 " + std::to_string(answer.status) + " " + reason(answer.status) + "\r\n";
        switch (answer.delivery) {
            case Delivery::with_length:
            case Delivery::stall:
            case Delivery::cut:
                head += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
                break;
            case Delivery::chunked:
                head += "Transfer-Encoding: chunked\r\n";
                break;
            case Delivery::without_length:
                break;
        }
        if (!answer.location.empty()) head += "Location: " + answer.location + "\r\n";
        head += "Connection: close\r\n\r\n";
        try {
            co_await asio::async_write(*socket, asio::buffer(head), asio::use_awaitable);
            std::string_view body = answer.body;
            if (answer.delivery == Delivery::stall || answer.delivery == Delivery::cut)
                body = body.substr(0, answer.stall_after);
            while (!body.empty()) {
                const std::string_view piece = body.substr(0, answer.piece);
                body.remove_prefix(piece.size());
                if (answer.delivery == Delivery::chunked) {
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
            if (answer.delivery == Delivery::chunked)
                co_await asio::async_write(*socket, asio::buffer(std::string_view("0\r\n\r\n")),
                                           asio::use_awaitable);
            if (answer.delivery == Delivery::stall) {
                held_.push_back(socket);  // never answered further; closed when the site stops
                co_return;
            }
            socket->shutdown(tcp::socket::shutdown_both);
        } catch (const std::exception&) {
        }
    }

    asio::io_context io_;
    tcp::acceptor acceptor_;
    mutable std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::vector<std::string> targets_;
    std::list<std::shared_ptr<tcp::socket>> held_;  // the io thread only
    std::thread thread_;
};

// What the updater asked of the engine, in order: "activate W {…}", "push /path {…}", "ui_exit",
// "stop_server", "remove_hook", "exit".
class RecordingEngine final : public EngineLink {
  public:
    Task<void> wait_for_engine_ready() override { co_return; }
    Task<void> window_activate(std::string label, Json data) override {
        record("activate " + label + " " + data.dump());
        co_return;
    }
    void push(std::string path, Json data) override { record("push " + path + " " + data.dump()); }
    // When each call starting with `prefix` was made.
    std::vector<std::chrono::steady_clock::time_point> times(std::string_view prefix) {
        std::lock_guard lock(mutex_);
        std::vector<std::chrono::steady_clock::time_point> out;
        for (std::size_t i = 0; i < calls_.size(); ++i)
            if (calls_[i].starts_with(prefix)) out.push_back(times_[i]);
        return out;
    }
    void request_ui_exit() override { record("ui_exit"); }
    void stop_socket_server() override { record("stop_server"); }
    bool remove_keyboard_hook() override {
        record("remove_hook");
        return true;
    }
    void exit_process() override { record("exit"); }

    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // The calls starting with `prefix`.
    std::vector<std::string> calls(std::string_view prefix) {
        std::vector<std::string> out;
        for (auto& call : calls())
            if (call.starts_with(prefix)) out.push_back(call);
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
        times_.clear();
    }

  private:
    void record(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
        times_.push_back(std::chrono::steady_clock::now());
    }
    std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<std::chrono::steady_clock::time_point> times_;
};

}  // namespace velto_engine::updater::testing
