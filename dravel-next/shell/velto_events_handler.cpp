/*
 * Receives two event streams and turns them into shell work. handle_call_fn branches on the call's
 * name: update checks, installs and quitting are spawned on the shell runtime so that the loop can
 * take the next call, while the login setting and the key-set tap run inline and hold it until
 * they finish. handle_status_bar_menu_update forwards each menu to the tray loop. Both log and
 * skip an unexpected payload, and return once their stream is closed.
 */
#include "dravel-next/shell/velto_events_handler.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdlib>

#include "dravel-next/keyboard/keyboard_events_handler.hpp"
#include "dravel-next/shell/start_at_login.hpp"
#include "dravel-next/startup/shell_runtime.hpp"
#include "dravel-next/ui/tray_loop.hpp"
#include "dravel-next/updater/process_updater.hpp"
#include "velto-engine/socket_server/local_server.hpp"
#include "velto-engine/socket_server/request_handler/built_in_request/built_in_request.hpp"
#include "velto-lib/async/time.hpp"
#include "velto-lib/key/virtual_key.hpp"
#include "velto-lib/log/log.hpp"
#include "velto-platform/os/elevation.hpp"
#include "velto-platform/os/env.hpp"
#include "velto-platform/os/registry.hpp"

namespace dravel_next::shell {
namespace {

namespace async = velto_lib::async;
namespace ev = velto_engine::event_emitter;
using ev::CallFnName;
using velto_lib::json::Json;

constexpr std::string_view VELTO_EVENTS_HANDLER_TARGET = "dravel_next::velto_events_handler";

// Builds a bracketed list for the logs: the values 1 and true give [1, true], and no values give
// [].
std::string params_text(const std::vector<Json>& params) {
    std::string out = "[";
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (i > 0) out += ", ";
        out += params[i].dump();
    }
    return out + "]";
}

// Takes the parameters by value because the coroutine is spawned and can outlive the event they
// came from; a reference into that event could dangle.
async::Task<void> run_install(std::vector<Json> params) {
    auto installed = co_await updater::updater().install_update(std::move(params));
    if (!installed)
        VLOG_ERROR(VELTO_EVENTS_HANDLER_TARGET, "InstallUpdate error -> {}",
                   installed.error().message);
}

void start_at_login(const std::vector<Json>& params) {
    // Only a leading JSON true means on. An empty list, the number 1 or the string "true" all
    // count as off.
    const bool on = !params.empty() && params.front().is_boolean() && params.front().get<bool>();
    auto exe = velto_os::current_exe_path();
    // Only switching on needs the executable's path. When switching off, a failed lookup becomes
    // an empty path, which that branch does not read.
    if (on && !exe) {
        VLOG_ERROR(VELTO_EVENTS_HANDLER_TARGET, "SettingsSetStartAtLogin got error -> {}",
                   exe.error().message);
        return;
    }
    // Stays empty when APPDATA is not set, and the shortcut step is then skipped.
    std::optional<std::filesystem::path> appdata;
    if (auto folder = velto_os::env_var("APPDATA")) appdata = std::filesystem::path(*folder);
    set_start_at_login(on, velto_os::registry(), exe.value_or(std::filesystem::path()), appdata);
}

void keyset_tap(const std::vector<Json>& params) {
    // Entry 0 is the key set and entry 1 the held modifiers; further entries are ignored.
    if (params.size() < 2) {
        VLOG_ERROR(VELTO_EVENTS_HANDLER_TARGET,
                   "FallbackKeysetTap needs a key set and the held modifiers, params -> {}",
                   params_text(params));
        return;
    }
    auto keyset = velto_lib::key::read_key_set(params[0]);
    auto held = velto_lib::key::read_key_code_set(params[1]);
    // If both entries are bad, only the key set's error is logged.
    if (!keyset || !held) {
        VLOG_ERROR(VELTO_EVENTS_HANDLER_TARGET, "FallbackKeysetTap got bad params -> {}",
                   !keyset ? keyset.error().message : held.error().message);
        return;
    }
    fallback_keyset_tap(*keyset, *held);
}

}  // namespace

async::Task<void> handle_call_fn(ev::EventStream stream) {
    for (;;) {
        auto item = co_await stream.recv();
        // Null both for a receive error and for another payload type, which the log below tells
        // apart. The pointer refers into item, so it is valid only within this turn of the loop.
        const auto* call = item ? std::get_if<ev::CallFnData>(&*item) : nullptr;
        if (call == nullptr) {
            VLOG_ERROR(VELTO_EVENTS_HANDLER_TARGET, "CallFn got payload fail: {}",
                       item ? ev::describe(*item) : async::display(item.error()));
            // Other receive errors are passing ones for this loop: it logs them and waits for the
            // next event.
            if (!item && item.error().kind == async::RecvError::Kind::closed) co_return;
            continue;
        }
        VLOG_DEBUG(VELTO_EVENTS_HANDLER_TARGET, "CallFn ---------------------> {}", call->name);
        switch (call->name) {
            case CallFnName::SettingsSetStartAtLogin:
                start_at_login(call->params);
                break;
            case CallFnName::CheckForUpdates:
                startup::shell_runtime().spawn(
                    VELTO_EVENTS_HANDLER_TARGET,
                    updater::check_for_updates_logged(updater::CheckMode::All, "CheckForUpdates",
                                                      VELTO_EVENTS_HANDLER_TARGET));
                break;
            case CallFnName::CheckForAvailableUpdates:
                startup::shell_runtime().spawn(
                    VELTO_EVENTS_HANDLER_TARGET,
                    updater::check_for_updates_logged(updater::CheckMode::AvailableOnly,
                                                      "CheckForAvailableUpdates",
                                                      VELTO_EVENTS_HANDLER_TARGET));
                break;
            case CallFnName::InstallUpdate:
                startup::shell_runtime().spawn(VELTO_EVENTS_HANDLER_TARGET,
                                               run_install(call->params));
                break;
            case CallFnName::QuitDravel:
                // Spawned like the others, so this loop can still take calls while quit_app waits,
                // until the process ends.
                startup::shell_runtime().spawn(VELTO_EVENTS_HANDLER_TARGET, quit_app());
                break;
            case CallFnName::FallbackKeysetTap:
                keyset_tap(call->params);
                break;
            // Menu updates are handled from their own stream, so one arriving as a function call
            // is only logged.
            case CallFnName::StatusBarMenuUpdate:
                VLOG_ERROR(VELTO_EVENTS_HANDLER_TARGET,
                           "CallFn got unhandled fn -> {}, params -> {}", call->name,
                           params_text(call->params));
                break;
        }
    }
}

async::Task<void> handle_status_bar_menu_update(ev::EventStream stream) {
    for (;;) {
        auto item = co_await stream.recv();
        const auto* update = item ? std::get_if<ev::StatusBarMenuUpdate>(&*item) : nullptr;
        if (update == nullptr) {
            VLOG_ERROR(VELTO_EVENTS_HANDLER_TARGET, "StatusBarMenuUpdated got payload fail: {}",
                       item ? ev::describe(*item) : async::display(item.error()));
            if (!item && item.error().kind == async::RecvError::Kind::closed) co_return;
            continue;
        }
        VLOG_DEBUG(VELTO_EVENTS_HANDLER_TARGET, "StatusBarMenuUpdate ---------------------> {}",
                   update->menu);
        (void)ui::send_tray_user_event(ui::MenuUpdate{update->menu});
    }
}

// With Ctrl+Shift+K and Ctrl in `held`, Ctrl and Shift go down, K is tapped, and only Shift goes
// up. Releasing Ctrl too would make the system see it as up while the user still holds it. A
// modifier without a virtual-key code is skipped in both loops, so presses and releases stay
// matched.
void fallback_keyset_tap(const velto_lib::key::KeySet& keyset,
                         const std::set<velto_lib::key::VirtualKey>& held) {
    VLOG_DEBUG(VELTO_EVENTS_HANDLER_TARGET, "keyset -> {}", keyset);
    VLOG_DEBUG(VELTO_EVENTS_HANDLER_TARGET, "modifiers_while_the_tap_invoked -> {}",
               fmt::format("{}", fmt::join(held, ", ")));
    for (const auto modifier : keyset.modifiers) {
        if (auto vk = velto_lib::key::key_to_vk(modifier)) {
            const velto_os::KeyStroke down{*vk, false};
            services::send_inputs({&down, 1});
        }
    }
    // A key set may hold modifiers alone; they are then pressed and released with no tap between.
    if (keyset.key) {
        if (auto vk = velto_lib::key::key_to_vk(*keyset.key)) services::tap_vk(*vk);
    }
    for (const auto modifier : keyset.modifiers) {
        if (held.contains(modifier)) continue;
        if (auto vk = velto_lib::key::key_to_vk(modifier)) {
            const velto_os::KeyStroke up{*vk, true};
            services::send_inputs({&up, 1});
        }
    }
}

// The notice is sent before the server stops, and its result is ignored so that a failed notice
// cannot block quitting. The hook is removed after the pause, while the process is still running
// normally.
async::Task<void> quit_app() {
    (void)co_await velto_engine::socket_server::built_in_request::tell_ui_exit();
    velto_engine::socket_server::stop_socket_server();
    co_await async::sleep_for(QUIT_SERVER_PAUSE);
    (void)services::remove_keyboard_hook();
    // std::_Exit runs no static destructors or atexit handlers, so log lines still buffered have
    // to be written out here first.
    velto_lib::log::flush();
    std::_Exit(0);
}

}  // namespace dravel_next::shell
