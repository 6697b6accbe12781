// connection.hpp -- one connection attempt of the engine link over a WebSocket, and the probe of
// the engine's port. Asio and Beast stay inside connection.cpp. Tasks of the link's runtime.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "velto-lib/async/runtime.hpp"
#include "velto-lib/async/unbounded_channel.hpp"

namespace velto::socket_client {

// What goes out on a client's queue.
struct OutgoingMessage {
    enum class Kind : std::uint8_t { text, ping };
    Kind kind = Kind::text;
    std::string text;
};
using OutgoingSender = velto_lib::async::UnboundedSender<OutgoingMessage>;
using OutgoingReceiver = velto_lib::async::UnboundedReceiver<OutgoingMessage>;

struct LinkTimings {
    std::chrono::milliseconds heartbeat_period{1000};
    std::chrono::milliseconds probe_limit{500};
    std::chrono::milliseconds exit_pause{500};
    // A connect and handshake that neither completes nor fails is given up after this; the
    // heartbeat tries again.
    std::chrono::milliseconds handshake_limit{5000};
    // The link's end waits this long at most for its owner's calls in flight to return. Once the
    // UI's loop has ended they return at once (the host refuses what they ask of it); one stuck
    // past this does not hold the program's exit.
    std::chrono::milliseconds end_limit{2000};
};

// Where one client connects, and as whom.
struct ConnectionTarget {
    std::uint64_t generation = 0;  // which client of the process this is
    std::string url;               // "ws://127.0.0.1:{port}/ws"
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;
    std::string token;
};

// What the connection reports to the link. Called from the connection's task.
class ConnectionPeer {
  public:
    virtual ~ConnectionPeer() = default;
    // A text frame; the next frame is read only when this has finished. Answers go to `answers`.
    virtual velto_lib::async::Task<void> on_text(std::string text, OutgoingSender answers) = 0;
    virtual void on_pong() = 0;
    // The engine closed this connection with a close frame.
    virtual void on_close_frame(std::uint64_t generation, std::string reason) = 0;
    // The connection of `generation` has ended and its queue is closed.
    virtual void on_connection_end(std::uint64_t generation) = 0;
    virtual void exit_app() = 0;
    [[nodiscard]] virtual const LinkTimings& timings() const = 0;
};

// The connection task of one client (`msg_handler`): handshake, then reader and writer until the
// connection ends, then the decision whether the engine is still there.
velto_lib::async::Task<void> msg_handler(std::shared_ptr<ConnectionPeer> peer,
                                         ConnectionTarget target, OutgoingSender answers,
                                         OutgoingReceiver queue);

// True when a TCP connection to host:port succeeds within `limit` (`check_engine_process`).
velto_lib::async::Task<bool> check_engine_process(std::string host, std::uint16_t port,
                                                  std::chrono::milliseconds limit);

}  // namespace velto::socket_client
