// session_registry.hpp -- the engine's WebSocket sessions: which session each origin has, the
// way into each session, their ping counters, the callers waiting for an origin's next session,
// and the answer callbacks of the engine's own requests. One per process (tests make their own).
// Tasks only: the state is reached under its async read-write lock, the callbacks under their
// async mutex, always in that order.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velto-lib/async/broadcast.hpp"
#include "velto-lib/async/mutex.hpp"
#include "velto-lib/async/oneshot.hpp"
#include "velto-lib/async/rw_lock.hpp"
#include "velto-lib/async/unbounded_channel.hpp"
#include "velto-lib/socket/vl_response.hpp"

namespace velto_engine::socket_server {

using SessionId = std::uint64_t;

// The origin under which the UI program registers, and the one the engine's requests carry.
inline constexpr std::string_view UI_ORIGIN = "velto_backend";
inline constexpr std::string_view ENGINE_ORIGIN = "velto_engine";

// Why the engine closes a session: a code of its own for each reason, from the range RFC 6455
// leaves to applications (4000-4999; a WebSocket client refuses a code outside 1000-4999 and then
// never sees the close), and the reason's text.
inline constexpr std::uint16_t CLOSE_CODE_DEPRECATED = 4001;
inline constexpr std::string_view CLOSE_DEPRECATED = "close the deprecated client with same name";
inline constexpr std::uint16_t CLOSE_CODE_DEAD = 4002;
inline constexpr std::string_view CLOSE_DEAD = "session is dead";

struct CloseFrame {
    std::uint16_t code = 0;
    std::string reason;
    friend bool operator==(const CloseFrame&, const CloseFrame&) = default;
};

// One WebSocket message, as every channel of a session carries it.
struct WsMessage {
    // `finish` never goes on the wire: it tells a session's writer to end once what was queued
    // before it is written.
    enum class Kind : std::uint8_t { text, binary, ping, pong, close, finish };
    Kind kind = Kind::text;
    std::string payload;              // the text, the bytes, or the ping/pong payload
    std::optional<CloseFrame> close;  // Close only; none: a close frame without a code
    // Text and binary only, when the sender must know: told true once the message is written to
    // the socket; dropped unsent (its receiver sees it closed) when the session ends first.
    std::shared_ptr<velto_lib::async::OneshotSender<bool>> written;

    [[nodiscard]] static WsMessage text(std::string body) {
        return {Kind::text, std::move(body), {}, {}};
    }
    [[nodiscard]] static WsMessage closing(std::uint16_t code, std::string_view reason) {
        return {Kind::close, {}, CloseFrame{code, std::string(reason)}, {}};
    }
    friend bool operator==(const WsMessage&, const WsMessage&) = default;
};

[[nodiscard]] std::string_view name(WsMessage::Kind kind);
// Debug form for log lines: Text("…") with a request's `token` header left out, Ping([…]),
// Close(Some(CloseFrame { code: 4001, reason: "…" })).
[[nodiscard]] std::string describe(const WsMessage& message);

using MessageSender = velto_lib::async::UnboundedSender<WsMessage>;
using MessageReceiver = velto_lib::async::UnboundedReceiver<WsMessage>;

// The "session connected" signal: carries nothing, yields once.
struct Connected {};
using ConnectWaiter = velto_lib::async::BroadcastReceiver<Connected>;

// A session's ping count. Changed under the registry's read lock, hence atomic (and mutable).
// Saturates instead of wrapping, so no number of pings ever reads as none.
struct PingCounter {
    mutable std::atomic<std::uint32_t> count{1};
};

struct RegistryState {
    // The way into a session, from registration until it is replaced or removed.
    std::map<SessionId, MessageSender> session_senders;
    // Pings since the watchdog's last check; 1 at registration.
    std::map<SessionId, PingCounter> heartbeats;
    // The current session of each origin.
    std::map<std::string, SessionId, std::less<>> origin_sessions;
    // Callers waiting for the next session of an origin.
    std::map<std::string, velto_lib::async::BroadcastSender<Connected>, std::less<>>
        connect_waiters;
    // The id of the next session (0 first); advanced under the write lock.
    SessionId next_session_id = 0;
};

// Called with the answer to one of the engine's own requests, on the read loop of the session
// that carried the answer, with the callbacks' mutex held: it must not wait on either lock.
using ResponseCallback = std::function<void(velto_lib::socket::VlResponse)>;

struct PendingResponse {
    SessionId session = 0;  // the entry ends with this session
    ResponseCallback callback;
};
using PendingResponses = std::map<std::uint64_t, PendingResponse>;  // by request_id

struct SessionRegistry {
    velto_lib::async::RwLock<RegistryState> state;
    velto_lib::async::Mutex<PendingResponses> pending;  // lock order: `state` first
};

// The process's registry, created empty on first use. Any thread.
[[nodiscard]] std::shared_ptr<SessionRegistry> session_registry();

// With the write lock held: a receiver that yields once when the next session of `origin`
// registers. Release the lock before waiting on it.
[[nodiscard]] ConnectWaiter subscribe_session_connected(RegistryState& state,
                                                        std::string_view origin);

// The registered origins, sorted.
[[nodiscard]] std::vector<std::string> registered_origins(const RegistryState& state);

// Counts one ping of `id` (a missing entry is ignored); gives the count before it.
std::optional<std::uint32_t> count_ping(const RegistryState& state, SessionId id);

}  // namespace velto_engine::socket_server
