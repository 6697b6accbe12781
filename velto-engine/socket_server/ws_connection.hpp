// ws_connection.hpp -- one upgraded WebSocket connection as a session sees it: a reader that
// puts what the client sends into a channel and a writer that puts a channel's messages on the
// socket, both on the connection's own strand. The Beast side implements it (beast_server.cpp);
// the session logic never touches the socket. `run` once, then `finish` from any thread.
#pragma once

#include <chrono>
#include <cstdint>

#include "velto-engine/socket_server/session_registry.hpp"

namespace velto_engine::socket_server {

// Which part of a session ended first (the end code of its log line).
enum class SessionEnd : std::uint8_t { writer = 0, forwarder = 1, reader = 2, read_loop = 3 };
using EndSender = velto_lib::async::UnboundedSender<SessionEnd>;

class WsConnection {
  public:
    virtual ~WsConnection() = default;

    // Starts the reader and the writer. The reader sends every Text, Binary, Ping and Pong into
    // `incoming` and ends at the end of the stream, a Close frame or a read error (logged). The
    // writer writes `outgoing` in order (a Close message as a close frame, after which it ends)
    // and ends at a failed write (logged), at a `finish` message or when the channel closes.
    // Each sends its SessionEnd into `ended` when it ends.
    virtual void run(MessageReceiver outgoing, MessageSender incoming, EndSender ended) = 0;

    // Closes the connection once the writer has ended (queue a `finish` message first, so it
    // writes what is queued), and after `grace` whatever the writer is doing: a peer that reads
    // nothing cannot hold a write open.
    virtual void finish(std::chrono::milliseconds grace) = 0;
};

}  // namespace velto_engine::socket_server
