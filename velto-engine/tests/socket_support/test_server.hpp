// test_server.hpp -- a local server on 127.0.0.1 for tests: its own runtime, registry and route
// table (echo, slow and failing routes), started in the constructor and stopped in the
// destructor. Test thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "velto-engine/socket_server/local_server.hpp"
#include "velto-engine/socket_server/session_registry.hpp"
#include "velto-lib/async/runtime.hpp"

namespace velto_engine::socket_server::testing {

// GET "/vle/echo": {"data": the request's data}. GET "/vle/slow": the same after 300 ms.
[[nodiscard]] std::span<const request_handler::Route> test_routes();

class TestServer {
  public:
    explicit TestServer(std::chrono::milliseconds liveness_period = LIVENESS_PERIOD,
                        std::span<const request_handler::Route> routes = test_routes(),
                        std::shared_ptr<SessionRegistry> registry = nullptr);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    [[nodiscard]] std::uint16_t port() const { return port_; }
    [[nodiscard]] const std::shared_ptr<SessionRegistry>& registry() const {
        return state_->registry;
    }
    [[nodiscard]] velto_lib::async::Runtime& runtime() { return state_->runtime; }

    // Stops the server and waits for it to end (bounded); sessions stay open.
    void stop();

    // The registered origins and the session of `origin` (none when absent), read under the lock.
    [[nodiscard]] std::optional<SessionId> session_of(const std::string& origin);
    // Waits (bounded) until `origin` has a session other than `not_this`, or none when `gone`.
    bool wait_for_session(const std::string& origin, std::optional<SessionId> not_this = {});
    bool wait_for_no_session(const std::string& origin,
                             std::chrono::milliseconds limit = std::chrono::seconds(10));

  private:
    // What the server's tasks refer to. Sessions outlive the server by design, and tearing a
    // runtime down under suspended sessions can hang in the channels' wake-ups, so a finished
    // server's state is kept (idle) until the process ends.
    struct State {
        State(std::shared_ptr<SessionRegistry> r, std::span<const request_handler::Route> routes)
            : registry(std::move(r)), routes(routes) {}
        velto_lib::async::Runtime runtime{4};
        std::shared_ptr<SessionRegistry> registry;
        request_handler::RouteTable routes;
    };
    std::unique_ptr<State> state_;
    std::optional<velto_lib::async::OneshotSender<StopSignal>> stop_;
    std::future<std::expected<void, velto_lib::Error>> served_;
    std::uint16_t port_ = 0;
};

}  // namespace velto_engine::socket_server::testing
