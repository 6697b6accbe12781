// route.hpp -- what a route of the engine's request table is: a method, an exact path and a
// handler, and what the handler receives. Route groups define their handlers in their own files
// and list them in route_table.cpp; nothing else changes when a route is added.
// Handlers run on the shell's runtime, any number at once (see Blocking for where).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velto-engine/socket_server/session_registry.hpp"
#include "velto-lib/async/runtime.hpp"
#include "velto-lib/json/json.hpp"
#include "velto-lib/socket/vl_request.hpp"
#include "velto-lib/socket/vl_response.hpp"

namespace velto_engine::socket_server::request_handler {

using velto_lib::socket::RequestMethod;
using velto_lib::socket::VlRequest;
using velto_lib::socket::VlResponse;

// The session a request arrived on.
struct SessionRef {
    SessionId id = 0;
    std::string origin;
};

// Everything a handler is given. The engine's services it may reach are process-wide and taken
// through their own accessors: the application object (app::app_accessor: settings, status,
// services, store), the event buses (event_emitter::emitter_external for CallFn events), the
// keymap state (config/), toasts (ui/toast.hpp) and requests to the UI program
// (socket_server/send_request.hpp).
struct RequestContext {
    const VlRequest& request;  // borrowed for the whole call; no route reads its `headers`
    // The server's registry, held for the duration of the request (the debug route lists it).
    std::shared_ptr<SessionRegistry> registry;
    // The session the request came on; none over "/http".
    std::optional<SessionRef> session;
};

// A handler answers every outcome, failures included, with a response envelope. It may suspend
// on async locks, tasks and forwarded requests. A FatalError it raises ends the request's task;
// any other exception is answered 500 by the dispatcher.
using RouteHandler = velto_lib::async::Task<VlResponse> (*)(const RequestContext& context);
// A handler that never suspends, as a plain function: a session calls it on its strand without a
// task (no coroutine frame per request). Its failures are treated as the task's would be.
using PlainHandler = VlResponse (*)(const RequestContext& context);

// Whether a handler may hold its caller up: wait for a lock that a slow writer holds, for the
// UI program, a file, the database or the network. One that never does is answered on its
// session's own strand before the session's next frame is read; any other runs as a task of its
// own, so that it never holds up the session's pings, answers and other requests.
enum class Blocking : std::uint8_t { may, never };

struct Route {
    RequestMethod method = RequestMethod::get;
    std::string_view path;  // matched byte for byte: no prefix, trimming, decoding or query
    RouteHandler handler = nullptr;
    Blocking blocking = Blocking::may;
    // The same handler as a plain function, or null; only for a route that never blocks.
    PlainHandler plain = nullptr;
};

// An answer of `status` with `data` (new_response gives empty headers and data).
[[nodiscard]] VlResponse respond(velto_lib::socket::ResponseStatus status,
                                 velto_lib::json::Json data = velto_lib::json::Json::object());

}  // namespace velto_engine::socket_server::request_handler
