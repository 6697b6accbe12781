// ws_connection.hpp -- one upgraded WebSocket connection as a session sees it: a reader that
// hands the client's text frames to the session on the spot and puts the other frames into a
// channel, and a writer that puts a channel's messages on the socket, both on the connection's
// own strand. The Beast side implements it (beast_server.cpp);
// the session logic never touches the socket. `run` once, then `finish` from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "velto-engine/socket_server/session_registry.hpp"

namespace velto_engine::socket_server {

// Which part of a session ended first (the end code of its log line).
enum class SessionEnd : std::uint8_t { writer = 0, forwarder = 1, reader = 2, read_loop = 3 };
using EndSender = velto_lib::async::UnboundedSender<SessionEnd>;

// What the reader hands each Text frame to, on the connection's strand: it reads the next frame
// once the returned task has ended.
class TextFrames {
  public:
    virtual ~TextFrames() = default;
    virtual velto_lib::async::Task<void> text(std::string payload) = 0;
};

class WsConnection {
  public:
    virtual ~WsConnection() = default;

    // Starts the reader and the writer. The reader gives every Text frame to `texts`, sends
    // every Binary, Ping and Pong into `incoming` and ends at the end of the stream, a Close
    // frame or a read error (logged); `texts` and `incoming` are dropped then. The
    // writer writes `outgoing` in order (a Close message as a close frame, after which it ends)
    // and ends at a failed write (logged), at a `finish` message or when the channel closes.
    // Each sends its SessionEnd into `ended` when it ends.
    virtual void run(MessageReceiver outgoing, std::shared_ptr<TextFrames> texts,
                     MessageSender incoming, EndSender ended) = 0;

    // Closes the connection once the writer has ended (queue a `finish` message first, so it
    // writes what is queued), and after `grace` whatever the writer is doing: a peer that reads
    // nothing cannot hold a write open.
    virtual void finish(std::chrono::milliseconds grace) = 0;
};

}  // namespace velto_engine::socket_server
