// test_engine_server.hpp -- a small engine server for the link's tests, on 127.0.0.1 only: the
// "/ws" upgrade with the origin and token check, answers by a handler (or held back and sent out
// of order), requests to the UI program, and the faults a real engine can show: a dropped
// connection, a close frame, pongs that stop (it stops reading), a port that goes away. Plain
// HTTP GETs are answered from a table, for pages loaded from outside the program. Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velto-lib/json/json.hpp"
#include "velto-lib/socket/vl_request.hpp"
#include "velto-lib/socket/vl_response.hpp"

namespace velto::test {

using velto_lib::json::Json;
using velto_lib::socket::VlRequest;
using velto_lib::socket::VlResponse;

struct Handshake {
    std::map<std::string, std::string> headers;  // lower-case names
};

class TestEngineServer {
  public:
    explicit TestEngineServer(std::string token = "tok-\"secret\"-42");
    ~TestEngineServer();
    TestEngineServer(const TestEngineServer&) = delete;
    TestEngineServer& operator=(const TestEngineServer&) = delete;

    [[nodiscard]] std::uint16_t port() const;
    [[nodiscard]] const std::string& token() const;

    // The answer to a request from the UI program; none leaves it unanswered. Default: 0 "Ok"
    // with {"echo": path}.
    void set_handler(std::function<std::optional<VlResponse>(const VlRequest&)> handler);
    // While held, requests are kept; `release_held_reversed` answers them last first.
    void hold_answers(bool hold);
    void release_held_reversed();
    // A stalled session reads nothing, so its pings go unanswered.
    void stall(bool stalled);
    // Plain HTTP: GET path -> HTML body; every GET is recorded.
    void serve_http(std::string path, std::string html);

    // -- sessions (numbered from 0 in order of opening) ----------------------------------------
    [[nodiscard]] std::size_t session_count() const;
    // TCP connections accepted, sessions or not (a probe of the port counts).
    [[nodiscard]] std::size_t connections() const;
    [[nodiscard]] std::vector<Handshake> handshakes() const;
    [[nodiscard]] std::size_t refused_handshakes() const;
    [[nodiscard]] std::size_t pings(std::size_t session) const;
    void send_request(std::size_t session, const VlRequest& request);
    void send_text(std::size_t session, std::string text);
    // Beast writes any code; its readers refuse those outside 1000-4999.
    void close_with_frame(std::size_t session, std::uint16_t code = 1000, std::string reason = {});
    void drop(std::size_t session);  // TCP closed, no close frame
    // The engine goes away: the port closes and every session drops.
    void shut_down();

    // -- what the UI program sent (each within `limit`, else none) ------------------------------
    std::optional<VlRequest> wait_request(
        const std::function<bool(const VlRequest&)>& match,
        std::chrono::milliseconds limit = std::chrono::seconds(10));
    std::optional<VlResponse> wait_response(
        const std::function<bool(const VlResponse&)>& match,
        std::chrono::milliseconds limit = std::chrono::seconds(10));
    bool wait_sessions(std::size_t count,
                       std::chrono::milliseconds limit = std::chrono::seconds(10));
    [[nodiscard]] std::vector<VlRequest> requests() const;
    [[nodiscard]] std::vector<std::string> http_gets() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace velto::test
