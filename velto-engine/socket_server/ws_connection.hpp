// ws_connection.hpp -- one upgraded WebSocket connection as a session sees it: a reader that
// hands the client's text frames to the session on the spot and puts the other frames into a
// channel, and one outgoing queue whose writer puts each message on the socket in turn, both on
// the connection's own strand. The Beast side implements it (beast_server.cpp); the session logic
// never touches the socket. `run` once, on the connection's strand; `send` and `finish` from any
// thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "velto-engine/socket_server/session_registry.hpp"

namespace velto_engine::socket_server {

// Which part of a session ended first (the end code of its log line).
enum class SessionEnd : std::uint8_t { writer = 0, forwarder = 1, reader = 2, read_loop = 3 };
using EndSender = velto_lib::async::UnboundedSender<SessionEnd>;

class WsConnection;

// What the reader hands each Text frame to, on the connection's strand. `payload` is valid for
// the call only. The reader reads the next frame once the call has returned and the task it
// returned, if any, has ended; `connection` is the one the frame came on.
class TextFrames {
  public:
    virtual ~TextFrames() = default;
    virtual std::optional<velto_lib::async::Task<void>> text(std::string_view payload,
                                                             WsConnection& connection) = 0;
};

class WsConnection {
  public:
    virtual ~WsConnection() = default;

    // Starts the reader. It gives every Text frame to `texts`, sends every Binary, Ping and Pong
    // into `incoming` and ends at the end of the stream, a Close frame or a read error (logged);
    // `texts` and `incoming` are dropped then. The writer writes the queued messages in order (a
    // Close message as a close frame, after which it ends) and ends at a failed write (logged) or
    // at a `finish` message; what is queued then is dropped. Each sends its SessionEnd into
    // `ended` when it ends.
    virtual void run(std::shared_ptr<TextFrames> texts, MessageSender incoming,
                     EndSender ended) = 0;

    // On the connection's strand (in TextFrames::text, say): queues `message` behind those
    // queued before, and writes it at once when the writer is idle. Dropped once the writer
    // has ended.
    virtual void send_here(WsMessage message) = 0;
    // Any thread: the same, through the strand. False (the message dropped) once the writer has
    // ended.
    virtual bool send(WsMessage message) = 0;

    // Closes the connection once the writer has ended (queue a `finish` message first, so it
    // writes what is queued), and after `grace` whatever the writer is doing: a peer that reads
    // nothing cannot hold a write open.
    virtual void finish(std::chrono::milliseconds grace) = 0;
};

}  // namespace velto_engine::socket_server
