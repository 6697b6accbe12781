/*
 * Holds the process's one toast placement and turns toasts and alerts into JSON requests for the
 * UI program. A toast is built by `toast_request_data`, logged, then queued, so the caller gets on
 * with its work; an alert goes through `window_activate`, whose task the caller receives. The
 * placement is registered before tasks need it, because `relative_shared` stops the program when
 * none is there.
 */
#include "velto-engine/ui/toast.hpp"

#include <atomic>

#include "velto-engine/socket_server/request_handler/built_in_request/built_in_request.hpp"
#include "velto-lib/fatal/fatal.hpp"
#include "velto-lib/log/log.hpp"

namespace velto_engine::ui::toast {

namespace {
constexpr std::string_view TARGET = "velto_engine::ui::toast";
namespace ss = socket_server;
using velto_lib::json::Json;
using velto_lib::socket::RequestMethod;

// Set once on the main thread before any reader exists; read without a lock afterwards.
std::atomic<ToastPlatform*> registered{nullptr};

void log_show(const std::string& message, std::uint32_t duration, const Json& data) {
    VLOG_INFO(TARGET, "TOAST show_by_rect: msg={}, duration={}", message, duration);
    VLOG_DEBUG(TARGET, "show_by_rect -> {}", velto_lib::socket::compact_json_text(data));
}
}  // namespace

// The pointer leaves the unique_ptr only after the exchange from null has succeeded, so nothing
// here deletes a registered placement and references from `relative_shared` stay valid.
void set_relative_shared(std::unique_ptr<ToastPlatform> platform) {
    ToastPlatform* expected = nullptr;
    ToastPlatform* raw = platform.get();
    if (!registered.compare_exchange_strong(expected, raw))
        velto_lib::fatal("Toast is already initialized");
    (void)platform.release();  // lives for the rest of the process
}

ToastPlatform& relative_shared() {
    if (ToastPlatform* platform = registered.load()) return *platform;
    velto_lib::fatal("set_relative_shared must be called before");
}

ToastPlatform* try_relative_shared() noexcept {
    return registered.load();
}

Json toast_request_data(const std::string& message, std::optional<std::uint32_t> duration_ms,
                        const std::optional<Rect>& container) {
    Json inner = Json::object();
    inner["message"] = message;
    inner["duration"] = duration_ms.value_or(DEFAULT_DURATION_MS);
    // A missing container is written as null rather than left out: "Saved" with neither option
    // gives message "Saved", duration 3500, container_rect null.
    inner["container_rect"] =
        container ? ss::built_in_request::hud_frame_to_value(*container) : Json(nullptr);
    Json data = Json::object();
    data["window"] = "Toast";
    data["data"] = std::move(inner);
    return data;
}

velto_lib::async::Task<Delivery> show_by_rect(std::string message,
                                              std::optional<std::uint32_t> duration_ms,
                                              std::optional<Rect> container) {
    Json data = toast_request_data(message, duration_ms, container);
    // Logged before the move below, which empties `data`.
    log_show(message, duration_ms.value_or(DEFAULT_DURATION_MS), data);
    // Queued, not awaited: an action that shows a toast goes on while the UI program starts.
    co_return ss::built_in_request::post_after_launch(std::string("/vlb/toast/show"),
                                                      std::move(data));
}

std::string_view name(AlertType type) {
    switch (type) {
        case AlertType::info:
            return "info";
        case AlertType::warning:
            return "warning";
        case AlertType::error:
            return "error";
    }
    // Reached only by a value outside the enumerators, such as one cast from 7.
    return "info";
}

velto_lib::async::Task<Delivery> show_alert(AlertType type, std::string title,
                                            std::string message) {
    Json data = Json::object();
    data["type"] = name(type);
    data["title"] = std::move(title);
    data["message"] = std::move(message);
    // Not a coroutine: the object is built during the call and the returned task is that of
    // `window_activate`.
    return ss::built_in_request::window_activate(std::string("Alert"), std::move(data));
}

}  // namespace velto_engine::ui::toast
