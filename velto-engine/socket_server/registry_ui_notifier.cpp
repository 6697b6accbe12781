/*
 * Connects the keymap notifications to the UI program through the shared session registry. Session
 * checks and waits look for UI_ORIGIN in the registry's state, and requests are sent to the
 * session registered under that origin. Window requests, alerts and toasts are handed to their own
 * modules and their outcome is dropped. install_ui_notifier puts one instance over the process's
 * registry in place.
 */
#include "velto-engine/socket_server/registry_ui_notifier.hpp"

#include "velto-engine/socket_server/request_handler/built_in_request/built_in_request.hpp"
#include "velto-engine/socket_server/send_request.hpp"
#include "velto-engine/ui/toast.hpp"
#include "velto-lib/async/time.hpp"

namespace velto_engine::socket_server {

namespace {
using velto_lib::async::Task;
using velto_lib::socket::RequestMethod;

// The match is exact and case-sensitive, and whatever is not listed becomes GET: "POST" gives
// post, but "post" gives get.
RequestMethod method_of(const std::string& text) {
    if (text == "PUT") return RequestMethod::put;
    if (text == "POST") return RequestMethod::post;
    if (text == "DELETE") return RequestMethod::delete_;
    return RequestMethod::get;
}

// An unknown type is shown as info rather than refused.
ui::toast::AlertType alert_type_of(const std::string& text) {
    if (text == "warning") return ui::toast::AlertType::warning;
    if (text == "error") return ui::toast::AlertType::error;
    return ui::toast::AlertType::info;
}
}  // namespace

RegistryUiNotifier::RegistryUiNotifier(std::shared_ptr<SessionRegistry> registry)
    : registry_(std::move(registry)) {}

bool RegistryUiNotifier::session_registered() {
    // Never waits: a registry busy for a moment reads as "not yet", and the wait that follows
    // looks again under the lock.
    auto state = registry_->state.try_read();
    return state && (*state)->origin_sessions.contains(UI_ORIGIN);
}

Task<bool> RegistryUiNotifier::wait_for_session(std::chrono::milliseconds limit) {
    std::optional<ConnectWaiter> waiter;
    {
        // The check and the subscription share one write lock. With a gap between them, a session
        // could register unseen and the wait would run to its limit.
        auto state = co_await registry_->state.write();
        if (state->origin_sessions.contains(UI_ORIGIN)) co_return true;
        waiter.emplace(subscribe_session_connected(*state, UI_ORIGIN));
    }
    // Awaited after the lock is released, since a session needs the state to register. The outer
    // optional is empty when the limit passed, the inner one when the waiter ended without a
    // signal; both must hold a value for true.
    auto signal = co_await velto_lib::async::timeout(limit, waiter->recv());
    co_return signal.has_value() && signal->has_value();
}

void RegistryUiNotifier::send_request(std::string method, std::string path,
                                      velto_lib::json::Json data) {
    send_request_to_registered_session(
        registry_, UI_ORIGIN,
        velto_lib::socket::new_request(method_of(method), std::move(path), std::move(data)));
}

Task<void> RegistryUiNotifier::window_activate(std::string window, velto_lib::json::Json data) {
    (void)co_await built_in_request::window_activate(std::move(window), std::move(data));
}

Task<void> RegistryUiNotifier::show_alert(std::string type, std::string title,
                                          std::string message) {
    (void)co_await ui::toast::show_alert(alert_type_of(type), std::move(title), std::move(message));
}

Task<void> RegistryUiNotifier::show_toast(std::string text,
                                          std::optional<std::chrono::milliseconds> duration) {
    std::optional<std::uint32_t> ms;
    // Narrowed to 32 bits, so a duration arrives unchanged only from 0 to 4294967295 ms, about 49
    // days. Without a duration `ms` stays empty and the toast code decides.
    if (duration) ms = static_cast<std::uint32_t>(duration->count());
    if (auto* platform = ui::toast::try_relative_shared()) {
        (void)co_await platform->show(std::move(text), ms);
    } else {
        (void)co_await ui::toast::show_by_rect(std::move(text), ms, std::nullopt);
    }
}

void install_ui_notifier() {
    config::set_ui_notifier(std::make_shared<RegistryUiNotifier>(session_registry()));
}

}  // namespace velto_engine::socket_server
