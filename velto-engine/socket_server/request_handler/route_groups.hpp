// route_groups.hpp -- the engine's route groups, each defined in its own file and listed by the
// route table. Handlers run as tasks on the shell's runtime, any number at once.
#pragma once

#include <span>

#include "velto-engine/socket_server/request_handler/route.hpp"

namespace velto_engine::socket_server::request_handler {

// A route that never waits, written as a plain function. Routes build their JSON answers in
// plain functions: GCC 12 can destroy braced temporaries inside a coroutine body twice.
template <VlResponse (*Handler)(const RequestContext&)>
velto_lib::async::Task<VlResponse> sync_route(const RequestContext& context) {
    co_return Handler(context);
}

// A route that never blocks, written as a plain function: a session answers it on its strand
// without a task, "/http" through its task form.
template <VlResponse (*Handler)(const RequestContext&)>
constexpr Route never_blocking(RequestMethod method, std::string_view path) {
    return Route{method, path, sync_route<Handler>, Blocking::never, Handler};
}

// The keymap as an object and as text, its paths and status, and the keymap file on the desktop.
[[nodiscard]] std::span<const Route> keymap_routes();
// The link check, the environment, layers, the foreground application, windows and sessions.
[[nodiscard]] std::span<const Route> system_routes();
// The user settings and the 2.x key schemes.
[[nodiscard]] std::span<const Route> settings_routes();
// Key-set recording, toasts and the update functions of the shell.
[[nodiscard]] std::span<const Route> service_routes();
// The user's feedback, forwarded to the product's web site.
[[nodiscard]] std::span<const Route> feedback_routes();

}  // namespace velto_engine::socket_server::request_handler
