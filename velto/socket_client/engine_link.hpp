// engine_link.hpp -- the UI program's link to the engine: the current client (a WebSocket
// connection with its queue and heartbeat), requests to the engine with their pending answers,
// and the engine's own requests handed to the UI host. The first request opens the link; the
// heartbeat alone replaces a dead client. Any thread; every task runs on the given runtime.
// The owner's calls (`serve`, `exit_app`) are made only while the link lives: its end waits for
// those in flight, so that what they use may go right after it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "velto-lib/async/runtime.hpp"
#include "velto-lib/socket/vl_request.hpp"
#include "velto-lib/socket/vl_response.hpp"
#include "velto/environment/ui_environment.hpp"
#include "velto/socket_client/connection.hpp"

namespace velto::socket_client {

using velto_lib::socket::VlRequest;
using velto_lib::socket::VlResponse;

// An answer given now, or later by a task that owns what it needs: the reader goes on with the
// engine's next requests meanwhile.
using EngineAnswer = std::variant<VlResponse, velto_lib::async::Task<VlResponse>>;
// Serves one request of the engine; none for a push, which is never answered.
using EngineRequestServer =
    std::function<velto_lib::async::Task<std::optional<EngineAnswer>>(VlRequest)>;

struct LinkSetup {
    velto_lib::async::Runtime* runtime = nullptr;
    // Read again for every client, as the port and token may only come from there.
    std::function<environment::Environment()> environment;
    EngineRequestServer serve;
    std::function<void()> exit_app;
    LinkTimings timings;
};

// The answer a request gets when none can come: its frame was not sent, or its connection ended.
inline constexpr std::string_view NO_RESPONSE_TEXT = "get response FAIL";

class EngineLink {
  public:
    explicit EngineLink(LinkSetup setup);
    // Its tasks may go on (a connection, the heartbeat), but call the owner no more.
    ~EngineLink();
    EngineLink(const EngineLink&) = delete;
    EngineLink& operator=(const EngineLink&) = delete;

    // Stamps `request` (fresh request_id, origin, token), sends it and waits for the answer with
    // the same id. When no answer can come: 500 "InternalError" with "get response FAIL" under
    // "error". The task holds what it uses, not the link: once the link has gone, one that has
    // not yet run fails so at once, one waiting for its answer waits on until its connection ends.
    velto_lib::async::Task<VlResponse> send_to_server(VlRequest request);

    // -- for tests -------------------------------------------------------------------------------
    [[nodiscard]] std::uint64_t missed_heartbeats() const;
    [[nodiscard]] std::size_t pending_count() const;
    // Which client is current (1 for the first); 0 before the first request.
    [[nodiscard]] std::uint64_t current_generation() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace velto::socket_client
