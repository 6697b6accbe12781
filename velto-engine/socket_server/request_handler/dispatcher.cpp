/*
 * Finds the handler for a request and turns whatever it does into one answer. A RouteTable keeps
 * the routes sorted and looks them up by binary search; dispatch_request awaits the handler found,
 * and answer_plain does the same for a handler that needs no task. Both pass a caught exception to
 * failed_handler, which answers with an internal error, except that a FatalError is thrown on.
 */
#include "velto-engine/socket_server/request_handler/dispatcher.hpp"

#include <algorithm>
#include <exception>
#include <tuple>

#include "velto-engine/socket_server/log_forms.hpp"
#include "velto-lib/fatal/fatal.hpp"
#include "velto-lib/log/log.hpp"

namespace velto_engine::socket_server::request_handler {

namespace {
constexpr std::string_view TARGET = "velto_engine::socket_server::request_handler";

// Path first, then method. Sorting and searching must use this same order, or the binary search
// would miss routes that exist.
bool route_less(const Route& a, const Route& b) {
    return std::tie(a.path, a.method) < std::tie(b.path, b.method);
}

// Coroutine bodies log through plain functions: GCC 12 miscompiles format strings inside them.
VlResponse failed_handler(const VlRequest& request, std::exception_ptr failure) {
    // Stays as the answer's text when the thrown object does not derive from std::exception.
    std::string text = "unknown error";
    try {
        std::rethrow_exception(failure);
    } catch (const velto_lib::FatalError&) {
        // Must stand before the std::exception handler, which would otherwise turn the fatal error
        // into an ordinary answer if the type derives from it.
        throw;  // ends the request's task, as a programming error must
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
    }
    VLOG_ERROR(TARGET, "request handler FAIL for {} -> {}", request.path, text);
    return respond(velto_lib::socket::INTERNAL_ERROR, velto_lib::json::Json{{"error", text}});
}
}  // namespace

VlResponse respond(velto_lib::socket::ResponseStatus status, velto_lib::json::Json data) {
    VlResponse response = velto_lib::socket::new_response(status);
    response.data = std::move(data);
    return response;
}

RouteTable::RouteTable(std::span<const Route> routes) : routes_(routes.begin(), routes.end()) {
    std::sort(routes_.begin(), routes_.end(), route_less);
    // After the sort equal pairs stand side by side, so comparing neighbours finds every
    // duplicate. The loop starts at 1 and does nothing for an empty table or a single route.
    for (std::size_t i = 1; i < routes_.size(); ++i) {
        const Route& a = routes_[i - 1];
        const Route& b = routes_[i];
        if (a.path == b.path && a.method == b.method)
            velto_lib::fatal(fmt::format("route registered twice: {} {}",
                                         velto_lib::socket::name(a.method), a.path));
    }
}

const Route* RouteTable::find(RequestMethod method, std::string_view path) const {
    const Route probe{method, path, nullptr};
    const auto it = std::lower_bound(routes_.begin(), routes_.end(), probe, route_less);
    // lower_bound gives the first route not less than the probe, which may be another one. With
    // only "/a" and "/c" in the table, a search for "/b" lands on "/c" and must return null.
    if (it == routes_.end() || it->path != path || it->method != method) return nullptr;
    return &*it;
}

const RouteTable& engine_routes() {
    // Built once, at first use, so a route registered twice stops the program at that moment.
    static const RouteTable table(route_table());
    return table;
}

VlResponse not_found(const VlRequest& request) {
    // Checked first because the arguments would otherwise be built, with the headers copied and
    // the data written out, for a line nobody logs.
    if (velto_lib::log::enabled(velto_lib::log::Level::warn))
        VLOG_WARN(TARGET, "unhandled request -> {}", request_debug(request));
    return velto_lib::socket::new_response(velto_lib::socket::NOT_FOUND);
}

velto_lib::async::Task<VlResponse> dispatch_request(const RouteTable& table,
                                                    RequestContext context) {
    const Route* route = table.find(context.request.method, context.request.path);
    if (!route) co_return not_found(context.request);
    std::exception_ptr failure;
    try {
        // Awaiting inside the try catches both a throw from the call and one that surfaces from
        // the handler's task. `context` is a by-value parameter, so the reference the handler
        // holds stays valid until its answer is there.
        co_return co_await route->handler(context);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return failed_handler(context.request, failure);
}

VlResponse answer_plain(const Route& route, const RequestContext& context) {
    std::exception_ptr failure;
    try {
        // Calls the handler directly, with no task to await, so it runs to its end on the calling
        // thread. `route.plain` must be set.
        return route.plain(context);
    } catch (...) {
        failure = std::current_exception();
    }
    return failed_handler(context.request, failure);
}

// `request` is taken by reference, so the caller must keep it alive while the task runs.
velto_lib::async::Task<VlResponse> dispatch_request(const VlRequest& request,
                                                    std::shared_ptr<SessionRegistry> registry) {
    // A named context: GCC 12 destroys a braced temporary inside a co_await expression twice
    // (here the registry handle, freed twice).
    RequestContext context{request, std::move(registry), std::nullopt};
    auto answer = dispatch_request(engine_routes(), std::move(context));
    co_return co_await std::move(answer);
}

}  // namespace velto_engine::socket_server::request_handler
