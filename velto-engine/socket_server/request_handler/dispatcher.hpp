// dispatcher.hpp -- the engine's route table and `dispatch_request`, which turns one request that
// reached the engine (on a WebSocket session or as a POST on "/http") into exactly one answer.
// Tasks only; any number of dispatches at once; the dispatcher keeps no state of its own.
#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "velto-engine/socket_server/request_handler/route.hpp"

namespace velto_engine::socket_server::request_handler {

// A lookup table over a list of routes, by method and exact path together.
class RouteTable {
  public:
    // Stops the program when two routes share a method and path (a programming error).
    explicit RouteTable(std::span<const Route> routes);

    // Null for an unknown pair, also when the path exists under another method.
    [[nodiscard]] const Route* find(RequestMethod method, std::string_view path) const;
    [[nodiscard]] std::size_t size() const { return routes_.size(); }

  private:
    std::vector<Route> routes_;  // sorted by (path, method)
};

// Every route the engine serves (route_table.cpp).
[[nodiscard]] std::span<const Route> route_table();

// The table over `route_table()`, built on first use.
[[nodiscard]] const RouteTable& engine_routes();

// Runs the handler of the request's method and path, or `not_found`. Always completes with an
// answer; the caller adds what its transport needs (a session copies `request_id` in).
[[nodiscard]] velto_lib::async::Task<VlResponse> dispatch_request(const RouteTable& table,
                                                                  RequestContext context);

// The answer of `route`'s plain handler (it has one) to the request in `context`, with
// dispatch_request's rules for failures: an exception is answered 500, a FatalError goes on to
// the caller, which ends the request as its task would have been.
[[nodiscard]] VlResponse answer_plain(const Route& route, const RequestContext& context);

// Over the engine's own table, for a request that did not come on a session.
[[nodiscard]] velto_lib::async::Task<VlResponse> dispatch_request(
    const VlRequest& request, std::shared_ptr<SessionRegistry> registry);

// Logs WARN "unhandled request -> {}" (token left out) and answers 404 "NotFound" with empty
// headers and data.
[[nodiscard]] VlResponse not_found(const VlRequest& request);

}  // namespace velto_engine::socket_server::request_handler
