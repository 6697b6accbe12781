/*
 * Splits engine requests by path: one that starts with "/vlf" is emitted as an event to a window
 * and yields nullopt, and the rest take the router's answer. A ready answer is logged and returned
 * at once; a later one is wrapped in `logged` and returned unawaited, so the caller chooses when
 * to wait for it. On the push side a failure ends in the log, as there is no response to carry it.
 */
#include "velto/request_handler/engine_requests.hpp"

#include "velto-lib/log/log.hpp"

namespace velto::request_handler {

using velto_lib::socket::request_display;

namespace {
constexpr std::string_view LOG_TARGET = "velto::request_handler";

// `later` is taken by value: this coroutine's frame then owns the task, which runs after the
// request handler has returned.
velto_lib::async::Task<VlResponse> logged(LaterResponse later) {
    VlResponse response = co_await std::move(later);
    VLOG_DEBUG(LOG_TARGET, "response -> {}", velto_lib::socket::response_display(response));
    co_return response;
}
}  // namespace

velto_lib::async::Task<std::optional<RouteAnswer>> EngineRequests::socket_server_request_handler(
    VlRequest request) {
    VLOG_DEBUG(LOG_TARGET, "socket_server_request_handler START, request -> {}",
               request_display(request));
    if (request.path.starts_with("/vlf")) {
        co_await send_request_to_vlf(request);
        co_return std::nullopt;
    }
    RouteAnswer answer = co_await router_.answer_vlb_request(request);
    if (auto* later = std::get_if<LaterResponse>(&answer)) co_return logged(std::move(*later));
    VLOG_DEBUG(LOG_TARGET, "response -> {}",
               velto_lib::socket::response_display(std::get<VlResponse>(answer)));
    co_return answer;
}

velto_lib::async::Task<void> EngineRequests::send_request_to_vlf(const VlRequest& request) {
    const std::string text = request_display(request);
    VLOG_DEBUG(LOG_TARGET, "send_request_to_vlf START, request -> {}", text);
    // The order of the tests matters: the key is looked up only in an object, and the label is
    // read as a string only once it is known to be one.
    const bool has_label = request.data.is_object() && request.data.contains("window") &&
                           request.data["window"].is_string();
    const auto window =
        has_label ? vl_host::parse_built_in_window(request.data["window"].get<std::string>())
                  : std::nullopt;
    if (!window) {
        VLOG_ERROR(LOG_TARGET, "window not found in request -> {}", text);
        co_return;
    }
    VLOG_DEBUG(LOG_TARGET, "window -> {}", vl_host::name(*window));
    auto label = windows_.get_window(*window);
    // An overlay is made by the program itself, at the latest when something is first for it.
    if (!label &&
        vl_host::built_in_window_row(*window).flags.has(vl_host::WindowFlag::made_unasked))
        if (auto made = co_await windows_.show_or_create_window(*window)) label = std::move(*made);
    // Still empty when the window is not open and lacks the made_unasked flag, or when making it
    // failed.
    if (!label) {
        VLOG_ERROR(LOG_TARGET, "window is not created -> {}", vl_host::name(*window));
        co_return;
    }
    const std::string event = fmt::format("{}:{}", name(request.method), request.path);
    VLOG_DEBUG(LOG_TARGET, "event_name to emit -> {}", event);
    // The payload is one JSON string holding the logged request text, not a JSON object; the event
    // name carries the whole path, "/vlf" included.
    auto emitted = windows_.host().emit(*label, event, velto_lib::json::Json(text));
    VLOG_DEBUG(LOG_TARGET, "send_request_to_vlf request -> {}, result -> {}", text,
               emitted ? std::string("Ok(())") : fmt::format("Err({:?})", emitted.error()));
}

}  // namespace velto::request_handler
