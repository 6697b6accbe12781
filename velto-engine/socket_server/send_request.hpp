// send_request.hpp -- the one way the engine sends a request of its own to a connected client
// (in practice the UI program, origin "velto_backend"): marked with origin "velto_engine", put on
// that session as one Text frame, never waiting for an answer. Any thread, the keyboard hook
// thread included: the work runs in a task of its own on `engine_runtime`.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velto-engine/socket_server/session_registry.hpp"
#include "velto-lib/async/runtime.hpp"
#include "velto-lib/error/error.hpp"
#include "velto-lib/socket/vl_request.hpp"

namespace velto_engine::socket_server {

// Whether a request of the engine reached the session's queue: an error (the text of the log
// line) names why it was dropped. Never an answer: the engine does not wait for those.
using Delivery = std::expected<void, velto_lib::Error>;

// Returns at once; what happens to the request is told only in the log. With a callback, the
// answer that comes back with the request's `request_id` is handed to it once, on the reader of
// the session that carried it; the callback is forgotten when its session ends.
void send_request_to_registered_session(std::string_view origin,
                                        velto_lib::socket::VlRequest request,
                                        std::optional<ResponseCallback> callback = std::nullopt);
// The same over another registry (tests, and servers other than the process's own).
void send_request_to_registered_session(std::shared_ptr<SessionRegistry> registry,
                                        std::string_view origin,
                                        velto_lib::socket::VlRequest request,
                                        std::optional<ResponseCallback> callback = std::nullopt);

// The task behind both, for callers that must know whether the request was delivered.
[[nodiscard]] velto_lib::async::Task<Delivery> deliver_request(
    std::shared_ptr<SessionRegistry> registry, std::string origin,
    velto_lib::socket::VlRequest request, std::optional<ResponseCallback> callback);

inline constexpr std::string_view NOT_WRITTEN = "the request was not written to the session";

// The same without a callback, done only once the session has written the request to its
// socket: NOT_WRITTEN when the session ended first or `limit` passed.
[[nodiscard]] velto_lib::async::Task<Delivery> deliver_request_written(
    std::shared_ptr<SessionRegistry> registry, std::string origin,
    velto_lib::socket::VlRequest request, std::chrono::milliseconds limit);

}  // namespace velto_engine::socket_server
