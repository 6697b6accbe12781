/*
 * Finds a request's handler in a fixed table and runs it with a context of references built for
 * that one call. Handlers that act on a window first turn `data.window` into a label through
 * get_window_from_request, which may create the window, and then drive the host with that label.
 * Toasts alone are answered later, through a task; the other handlers finish within the call.
 * answer_vlb_request passes such a task on, while route_vlb_request waits for it.
 */
#include "velto/request_handler/router.hpp"

#include "velto-lib/async/oneshot.hpp"
#include "velto-lib/log/log.hpp"

namespace velto::request_handler {

using velto_lib::async::Task;
using velto_lib::json::Json;
using velto_lib::socket::compact_json_text;
using velto_lib::socket::new_response;
using velto_lib::socket::request_display;
using velto_lib::socket::RequestMethod;
namespace status = velto_lib::socket;

namespace {
constexpr std::string_view WINDOW_TARGET = "velto::request_handler::ui::window";
constexpr std::string_view ENV_TARGET = "velto::request_handler::environment";
constexpr std::string_view COMMON_TARGET = "velto::request_handler::common";

VlResponse ok() {
    return new_response(status::OK);
}
VlResponse failure(std::string_view text) {
    VlResponse r = new_response(status::INTERNAL_ERROR);
    r.data["error"] = std::string(text);
    return r;
}

Task<RouteAnswer> health_check(const RouteContext&) {
    VlResponse r = ok();
    r.data = Json{{"text", "health check: good"}};
    co_return r;
}

Task<RouteAnswer> get_environment(const RouteContext& context) {
    const VlRequest& request = context.request;
    VLOG_DEBUG(ENV_TARGET, "get_environment 00, request -> {}", request_display(request));
    VLOG_DEBUG(ENV_TARGET, "get_environment 1 , env -> {}", context.env);
    VlResponse r = ok();
    r.data = environment::to_json(context.env);
    VLOG_DEBUG(ENV_TARGET, "get_environment 2 , res -> {}", velto_lib::socket::response_display(r));
    co_return r;
}

Task<RouteAnswer> handle_exit_request(const RouteContext& context) {
    const VlRequest& request = context.request;
    VLOG_INFO(COMMON_TARGET, "get exit request -> {}", request_display(request));
    VLOG_INFO(COMMON_TARGET, "going to exit the app...");
    // When the loop refuses to end, the process stops inside this call and no response is made;
    // the OK below is reached only if the loop took the request.
    context.exit.exit_app();
    co_return ok();
}

// Both parameters are values, so the task owns the receiver and the label and never touches the
// request or context, which are gone when it resumes.
Task<VlResponse> toast_shown(velto_lib::async::OneshotReceiver<vl_host::HostResult> delivered,
                             std::string window) {
    auto result = co_await delivered.recv();
    // Two layers: an empty outer result means the sender vanished without reporting, and the inner
    // one is the host's verdict. A host error "x" thus answers 500 with "x", a lost sender 500
    // with "the toast was dropped".
    if (result && *result) co_return ok();
    const std::string why = result ? result->error() : std::string("the toast was dropped");
    VLOG_ERROR(WINDOW_TARGET, "toast_show not shown -> {}: {}", window, why);
    co_return failure(why);
}

Task<RouteAnswer> toast_show(const RouteContext& context) {
    const VlRequest& request = context.request;
    VLOG_DEBUG(WINDOW_TARGET, "toast_show -> {}", request_display(request));
    auto window = co_await context.router.get_window_from_request(request, true);
    if (!window) {
        VLOG_ERROR(WINDOW_TARGET, "toast_show window not found -> {}", request_display(request));
        co_return new_response(status::INTERNAL_ERROR);
    }
    VLOG_DEBUG(WINDOW_TARGET, "toast_show window -> {}", *window);
    // For data {"a":1} the script pushes {"a":1} onto the queue global. The nullish assignment
    // creates the array only when there is none, so toasts already waiting there are kept.
    auto& host = context.windows.host();
    // Answered once the page has the toast: queued and its event run in a page listening for it.
    auto [sender, receiver] = velto_lib::async::oneshot<vl_host::HostResult>();
    // Held through a shared pointer, the sender leaves the callback copyable and lives as long as
    // any copy of it.
    auto report = std::make_shared<decltype(sender)>(std::move(sender));
    // The nullish assignment is split in two literals, so no trigraph warning fires.
    host.eval_emit_reported(*window,
                            fmt::format("(window.{} ?"
                                        "?= []).push({})",
                                        TOAST_QUEUE_GLOBAL, compact_json_text(request.data)),
                            TOAST_EVENT, Json(nullptr), [report](vl_host::HostResult result) {
                                (void)report->send(std::move(result));
                            });
    // Returned without being awaited: waiting here would hold up the caller until the page
    // reports.
    co_return toast_shown(std::move(receiver), *window);
}

Task<RouteAnswer> window_hide(const RouteContext& context) {
    const VlRequest& request = context.request;
    // With `create` false a hide never opens a window; one that is missing or not named counts as
    // hidden and gets OK.
    if (auto window = co_await context.router.get_window_from_request(request, false)) {
        if (auto r = context.windows.host().hide(*window); !r)
            VLOG_ERROR(WINDOW_TARGET, "window_hide error -> {:?}", r.error());
    }
    co_return ok();
}

Task<RouteAnswer> window_close(const RouteContext& context) {
    const VlRequest& request = context.request;
    // As with hiding, a window that is not open needs no closing, so the answer is OK; a host
    // error is logged and also answered OK.
    if (auto window = co_await context.router.get_window_from_request(request, false)) {
        if (auto r = context.windows.host().close(*window); !r)
            VLOG_ERROR(WINDOW_TARGET, "window_close error -> {:?}", r.error());
    }
    co_return ok();
}

Task<RouteAnswer> window_toggle(const RouteContext& context) {
    const VlRequest& request = context.request;
    auto window = co_await context.router.get_window_from_request(request, true);
    if (!window) co_return failure("no window");
    VLOG_DEBUG(WINDOW_TARGET, "window_toggle -> {}", *window);
    auto& host = context.windows.host();
    auto minimized = host.is_minimized(*window);
    // Without the state there is no way to choose a direction, so this failure answers 500. A
    // failed focus or minimise further down is logged and still answered OK.
    if (!minimized) co_return failure(minimized.error());
    if (*minimized) {
        if (auto r = host.set_focus(*window); !r)
            VLOG_ERROR(WINDOW_TARGET, "set_focus fail -> {:?}", r.error());
    } else if (auto r = host.minimize(*window); !r) {
        VLOG_ERROR(WINDOW_TARGET, "minimize fail -> {:?}", r.error());
    }
    co_return ok();
}

Task<RouteAnswer> window_minimize(const RouteContext& context) {
    const VlRequest& request = context.request;
    // Unlike hide and close this passes `create`, so a window that is not open is made first and
    // then minimised.
    auto window = co_await context.router.get_window_from_request(request, true);
    if (!window) co_return failure("no window");
    if (auto r = context.windows.host().minimize(*window); !r)
        VLOG_ERROR(WINDOW_TARGET, "window_minimize error -> {:?}", r.error());
    co_return ok();
}

Task<RouteAnswer> window_activate(const RouteContext& context) {
    const VlRequest& request = context.request;
    auto window = co_await context.router.get_window_from_request(request, true);
    if (!window) co_return failure("no window");
    VLOG_DEBUG(WINDOW_TARGET, "window_activate -> {}", *window);
    // The data goes out three ways: the store entry, the page global and, last, the event. The
    // first two are set before the window is shown, so a page that was not listening for the event
    // can still find them.
    context.init_data.put(*window, request.data);
    auto& host = context.windows.host();
    (void)host.eval(
        *window, fmt::format("window.{} = {}", INIT_DATA_GLOBAL, compact_json_text(request.data)));
    auto shown = host.show(*window);
    // Focus is tried only after a successful show, so the error logged is that of the first step
    // that failed. The event is emitted in either case.
    if (shown) shown = host.set_focus(*window);
    if (!shown) VLOG_ERROR(WINDOW_TARGET, "window_activate error -> {:?}", shown.error());
    (void)host.emit(*window, INIT_DATA_EVENT, request.data);
    co_return ok();
}

// Scanned from the top and the first match wins, so the order of rows has no effect while each
// method and path pair is unique. Hiding a toast shares window_hide, since the window comes from
// the request and not from the route.
constexpr Route ROUTES[] = {
    {RequestMethod::get, "/vlb/environment", get_environment},
    {RequestMethod::get, "/vlb/health-check", health_check},
    {RequestMethod::put, "/vlb/exit", handle_exit_request},
    {RequestMethod::put, "/vlb/toast/show", toast_show},
    {RequestMethod::put, "/vlb/toast/hide", window_hide},
    {RequestMethod::put, "/vlb/window/close", window_close},
    {RequestMethod::put, "/vlb/window/toggle", window_toggle},
    {RequestMethod::put, "/vlb/window/activate", window_activate},
    {RequestMethod::put, "/vlb/window/minimize", window_minimize},
};
}  // namespace

// `env` must not be null, as it is dereferenced for each matched request. The windows, the store
// and the exit are borrowed and must outlive the router.
Router::Router(vl_host::BuiltInWindows& windows, WindowInitDataStore& init_data,
               std::shared_ptr<const environment::Environment> env, AppExit& exit)
    : windows_(windows), init_data_(init_data), env_(std::move(env)), exit_(exit) {}

Task<VlResponse> Router::route_vlb_request(const VlRequest& request) {
    RouteAnswer answer = co_await answer_vlb_request(request);
    // Whoever calls this needs a finished response, so a toast's caller waits here until its page
    // has reported.
    if (auto* later = std::get_if<LaterResponse>(&answer)) co_return co_await std::move(*later);
    co_return std::get<VlResponse>(std::move(answer));
}

Task<RouteAnswer> Router::answer_vlb_request(const VlRequest& request) {
    for (const Route& route : ROUTES) {
        // GET "/vlb/exit" fails on the method and PUT "/vlb/exit/" on the path; both run through
        // the table and end in 404.
        if (request.method != route.method || request.path != route.path) continue;
        // The context lives in this coroutine's frame, and the handler is awaited before the frame
        // goes, so handlers may use it across their own awaits. A LaterResponse may not, because
        // it outlives this call.
        const RouteContext context{request, *this, windows_, init_data_, *env_, exit_};
        co_return co_await route.handler(context);
    }
    co_return new_response(status::NOT_FOUND);
}

// An empty result covers a missing or non-text label, an unknown name, a failed creation and,
// without `create`, a window that is not open. Callers cannot tell these apart.
Task<std::optional<std::string>> Router::get_window_from_request(const VlRequest& request,
                                                                 bool create) {
    if (!request.data.is_object() || !request.data.contains("window")) co_return std::nullopt;
    const Json& label = request.data["window"];
    VLOG_DEBUG(WINDOW_TARGET, "get_window_from_request 0 -> {}", compact_json_text(label));
    // A label that is no text names no window.
    if (!label.is_string()) co_return std::nullopt;
    auto window = vl_host::parse_built_in_window(label.get<std::string>());
    if (!window) co_return std::nullopt;
    VLOG_DEBUG(WINDOW_TARGET, "get_window_from_request 1 -> {}", vl_host::name(*window));
    if (create) {
        VLOG_DEBUG(WINDOW_TARGET, "get_window_from_request 2");
        // An already open window takes this path too; it is not looked up first.
        auto made = co_await windows_.show_or_create_window(*window);
        if (!made) co_return std::nullopt;
        co_return std::move(*made);
    }
    VLOG_DEBUG(WINDOW_TARGET, "get_window_from_request 3");
    co_return windows_.get_window(*window);
}

}  // namespace velto::request_handler
