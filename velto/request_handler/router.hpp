// router.hpp -- the requests the UI host serves itself (engine commands: exit, toasts, window
// activation; page requests: environment, health check, window close, toggle and minimise), one
// row each in router.cpp's ROUTES: a method, an exact path and a handler.
// Runs in its caller's task: the link's reader or one page command's task; an answer that comes
// later (a toast's, once its page has it) is waited for apart from the reader.
//
// To add a route: its row in ROUTES and its handler beside it, in router.cpp.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "velto-lib/async/runtime.hpp"
#include "velto-lib/socket/vl_request.hpp"
#include "velto-lib/socket/vl_response.hpp"
#include "velto/environment/ui_environment.hpp"
#include "velto/request_handler/app_exit.hpp"
#include "velto/request_handler/window_init_data_store.hpp"
#include "velto/vl_host/windows.hpp"

namespace velto::request_handler {

using velto_lib::socket::VlRequest;
using velto_lib::socket::VlResponse;

class Router;

// Everything a route's handler is given: the request and the host's parts it may act on.
struct RouteContext {
    const VlRequest& request;  // borrowed for the whole call
    Router& router;            // for get_window_from_request
    vl_host::BuiltInWindows& windows;
    WindowInitDataStore& init_data;
    const environment::Environment& env;
    AppExit& exit;
};

// A handler answers every outcome, failures included, with a response envelope: now, or later
// through a task that owns what it needs (the request and the context are gone by then), which
// lets the engine link's reader go on meanwhile.
using LaterResponse = velto_lib::async::Task<VlResponse>;
using RouteAnswer = std::variant<VlResponse, LaterResponse>;
using RouteHandler = velto_lib::async::Task<RouteAnswer> (*)(const RouteContext& context);

struct Route {
    velto_lib::socket::RequestMethod method = velto_lib::socket::RequestMethod::get;
    std::string_view path;  // matched byte for byte
    RouteHandler handler = nullptr;
};

class Router {
  public:
    Router(vl_host::BuiltInWindows& windows, WindowInitDataStore& init_data,
           std::shared_ptr<const environment::Environment> env, AppExit& exit);

    // Exact match on method and whole path; anything else answers 404 "NotFound". Never fails:
    // a route that cannot be served answers 500 "InternalError" with the text under "error".
    velto_lib::async::Task<VlResponse> route_vlb_request(const VlRequest& request);
    // The same answer, a later one left to the caller to wait for.
    velto_lib::async::Task<RouteAnswer> answer_vlb_request(const VlRequest& request);

    // The window named by `data.window`: the open one, or with `create` a new one.
    velto_lib::async::Task<std::optional<std::string>> get_window_from_request(
        const VlRequest& request, bool create);

  private:
    vl_host::BuiltInWindows& windows_;
    WindowInitDataStore& init_data_;
    std::shared_ptr<const environment::Environment> env_;
    AppExit& exit_;
};

// The page globals and events that carry a window's data.
inline constexpr std::string_view INIT_DATA_GLOBAL = "__window_init_data_from_vlb__";
inline constexpr std::string_view TOAST_QUEUE_GLOBAL = "__window_init_data_queue__";
inline constexpr std::string_view INIT_DATA_EVENT = "window_init_data";
inline constexpr std::string_view TOAST_EVENT = "custom_show_toast";

}  // namespace velto::request_handler
