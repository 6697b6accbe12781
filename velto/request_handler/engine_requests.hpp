// engine_requests.hpp -- what the UI host does with a request the engine sends: a push under
// "/vlf" becomes an event of the window it names (never answered; it opens no window, but makes
// an overlay that the program has not made yet); everything else goes to the router. Runs inside
// the link's reader, one request at a time.
#pragma once

#include <optional>

#include "velto-lib/async/runtime.hpp"
#include "velto/request_handler/router.hpp"
#include "velto/vl_host/windows.hpp"

namespace velto::request_handler {

class EngineRequests {
  public:
    EngineRequests(Router& router, vl_host::BuiltInWindows& windows)
        : router_(router), windows_(windows) {}

    // None for a push; the router's answer otherwise (now or later).
    velto_lib::async::Task<std::optional<RouteAnswer>> socket_server_request_handler(
        VlRequest request);

    velto_lib::async::Task<void> send_request_to_vlf(const VlRequest& request);

  private:
    Router& router_;
    vl_host::BuiltInWindows& windows_;
};

}  // namespace velto::request_handler
