/*
 * Runs the tray icon and its menu, and lets the rest of the program change them through a queue.
 * send_tray_user_event puts an event into the TrayProxy and wakes the loop, whose TrayHandler
 * takes the whole queue and applies it in order. Events sent before the loop starts wait there
 * until on_start drains them. A clicked id is resolved to its kind, which either starts a menu
 * action or, for Quit, ends the loop. run_tray_loop then ends the process with the loop's code and
 * doesn't return.
 */
#include "dravel-next/ui/tray_loop.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "dravel-next/startup/shell_runtime.hpp"
#include "dravel-next/ui/status_bar_menu.hpp"
#include "dravel-next/ui/tray_icon_pixels.hpp"
#include "velto-engine/socket_server/local_server.hpp"
#include "velto-engine/socket_server/request_handler/built_in_request/built_in_request.hpp"
#include "velto-lib/async/time.hpp"
#include "velto-lib/fatal/fatal.hpp"
#include "velto-lib/log/log.hpp"

namespace dravel_next::ui {
namespace {

namespace async = velto_lib::async;
using velto_engine::event_emitter::StatusBarMenuItemKind;

constexpr std::string_view TRAY_LOOP_TARGET = "dravel_next::ui::status_bar_menu";
constexpr std::string_view THEME_TARGET = "dravel_next::ui::utils";
constexpr std::string_view PERSONALIZE_KEY =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr auto QUIT_NOTICE_SLACK = std::chrono::milliseconds(200);

velto_os::TrayImage image_of(const std::array<std::uint8_t, TRAY_ICON_BYTES>& pixels) {
    return velto_os::TrayImage{TRAY_ICON_SIZE, TRAY_ICON_SIZE,
                               std::vector<std::uint8_t>(pixels.begin(), pixels.end())};
}

// The server is stopped only once the attempt to tell the UI has finished. The attempt's result is
// ignored, so a failed notice doesn't keep the server running.
async::Task<void> tray_quit_notice() {
    (void)co_await velto_engine::socket_server::built_in_request::tell_ui_exit();
    velto_engine::socket_server::stop_socket_server();
}

// The UI program is told before the process ends: the notice is waited for, as long as it takes
// to write it (500 ms at most) and a little more for a busy runtime to get to it.
void quit_notice_before_exit() {
    // With a write limit of 500 ms the wait ends after 500 + 200 = 700 ms at the latest, and
    // quitting goes on whether or not the notice got through.
    auto notice = startup::shell_runtime().spawn_future(tray_quit_notice());
    (void)notice.wait_for(velto_engine::socket_server::built_in_request::EXIT_WRITE_WAIT +
                          QUIT_NOTICE_SLACK);
}

}  // namespace

// Both images are built once, on the first call, and live until the process ends, so the returned
// reference stays valid.
const velto_os::TrayImage& tray_icon_image(Theme theme) {
    static const velto_os::TrayImage light = image_of(TRAY_ICON_LIGHT);
    static const velto_os::TrayImage dark = image_of(TRAY_ICON_DARK);
    switch (theme) {
        case Theme::light:
            return light;
        case Theme::dark:
            return dark;
    }
    return light;
}

// A stored 0 means dark and any other number light. An unreadable value is returned as an error,
// leaving the fallback to the caller.
std::expected<Theme, std::string> system_theme(velto_os::Registry& registry) {
    auto light = registry.read_number(velto_os::RegistryHive::current_user, PERSONALIZE_KEY,
                                      "AppsUseLightTheme");
    if (!light) return std::unexpected(light.error().message);
    VLOG_DEBUG(THEME_TARGET, "color: AppsUseLightTheme {}", *light);
    return *light == 0 ? Theme::dark : Theme::light;
}

std::expected<Theme, std::string> system_theme() {
    return system_theme(velto_os::registry());
}

// Before mark_started the event is only queued and counts as accepted, without a wake-up. Later,
// the result tells whether the wake-up could be posted. The lock is released before posting, so
// the loop can take the queue at once.
bool TrayProxy::send(TrayUserEvent event) {
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back(std::move(event));
        if (!started_) return true;
    }
    // Queued before the wake-up is posted: the loop that wakes always finds the event.
    if (loop_.post_wake()) return true;
    const std::lock_guard lock(mutex_);
    if (!queue_.empty()) queue_.pop_back();
    return false;
}

void TrayProxy::mark_started() {
    const std::lock_guard lock(mutex_);
    started_ = true;
}

// Swapping the whole queue out keeps the lock short: the events are handled after it is released,
// and senders don't wait for a menu to be built.
std::vector<TrayUserEvent> TrayProxy::take() {
    const std::lock_guard lock(mutex_);
    return std::exchange(queue_, {});
}

TrayProxy& tray_proxy() {
    static auto* proxy = new TrayProxy(velto_os::tray_loop());  // never destroyed
    return *proxy;
}

bool send_tray_user_event(TrayUserEvent event) {
    return tray_proxy().send(std::move(event));
}

TrayHandler::TrayHandler(velto_os::TrayLoop& loop, TrayProxy& proxy, MenuAction action,
                         QuitNotice quit, std::function<std::expected<Theme, std::string>()> theme)
    : loop_(loop),
      proxy_(proxy),
      action_(std::move(action)),
      quit_(std::move(quit)),
      theme_(std::move(theme)) {}

// An unreadable theme falls back to the light icon. Failing to add the icon is logged but doesn't
// stop the loop; icon_ is set only on success, and handle() checks it before touching the icon.
void TrayHandler::on_start() {
    VLOG_DEBUG(TRAY_LOOP_TARGET, "menu create 0");
    const Theme theme = theme_().value_or(Theme::light);
    if (auto added = loop_.add_icon(TRAY_TOOLTIP, tray_icon_image(theme)); !added) {
        VLOG_ERROR(TRAY_LOOP_TARGET, "Failed to create the tray icon: {}", added.error().message);
    } else {
        icon_ = true;
    }
    on_wake();  // events sent before the loop ran
}

// One wake-up may serve several queued events; the wake-ups posted for the others then find an
// empty queue and do nothing.
void TrayHandler::on_wake() {
    for (const auto& event : proxy_.take()) handle(event);
}

// The three events treat a missing icon differently: a menu is set regardless, a new image is
// refused with an error, and a tooltip is skipped silently.
void TrayHandler::handle(const TrayUserEvent& event) {
    if (const auto* update = std::get_if<MenuUpdate>(&event)) {
        VLOG_DEBUG(TRAY_LOOP_TARGET, "MenuUpdate 11 -> {}", update->menu);
        std::vector<velto_os::TrayMenuEntry> entries;
        entries.reserve(update->menu.items.size());
        // Every update builds new entries with new ids, even when the menu's items are the same as
        // before.
        for (const auto& item : update->menu.items) entries.push_back(build_native_menu(item));
        VLOG_DEBUG(TRAY_LOOP_TARGET, "menu_items: {}", entries.size());
        if (auto set = loop_.set_menu(entries); !set) {
            VLOG_ERROR(TRAY_LOOP_TARGET, "Failed to append items: {}", set.error().message);
        }
    } else if (const auto* icon = std::get_if<IconUpdate>(&event)) {
        if (!icon_) {
            VLOG_ERROR(TRAY_LOOP_TARGET, "should be inited");
            return;
        }
        if (auto set = loop_.set_icon_image(tray_icon_image(icon->theme)); !set) {
            VLOG_ERROR(TRAY_LOOP_TARGET, "Failed to set icon: {}", set.error().message);
        }
    } else if (const auto* status = std::get_if<StatusUpdate>(&event)) {
        if (!icon_) return;
        if (auto set = loop_.set_tooltip(status->tooltip); !set) {
            VLOG_ERROR(TRAY_LOOP_TARGET, "Failed to set tooltip: {}", set.error().message);
        }
    }
}

void TrayHandler::on_menu_click(const std::string& id) {
    VLOG_DEBUG(TRAY_LOOP_TARGET, "menu event: MenuEvent {{ id: MenuId({:?}) }}", id);
    const auto kind = menu_item_kind(id);
    if (!kind) {
        VLOG_ERROR(TRAY_LOOP_TARGET, "menu item not found");
        return;
    }
    VLOG_DEBUG(TRAY_LOOP_TARGET, "menu item: {}", *kind);
    if (*kind != StatusBarMenuItemKind::Quit) {
        action_(*kind);
        return;
    }
    // The order matters: the UI is told while the loop still exists, then the icon goes, and icon_
    // is cleared so that later image or tooltip updates leave it alone. Ending with 0 makes that
    // the process's exit code.
    quit_();
    loop_.remove_icon();
    icon_ = false;
    loop_.end(0);
}

void TrayHandler::on_icon_event(velto_os::TrayIconEvent event) {
    VLOG_DEBUG(TRAY_LOOP_TARGET, "tray icon event: {}", velto_os::name(event));
}

void run_tray_loop() {
    VLOG_DEBUG(TRAY_LOOP_TARGET, "tray set-up START");
    velto_os::TrayLoop& loop = velto_os::tray_loop();
    if (auto created = loop.create(); !created) {
        velto_lib::fatal(
            fmt::format("Failed to create the event loop: {}", created.error().message));
    }
    TrayProxy& proxy = tray_proxy();
    // Follows create(), because from here on a send posts a wake-up to the loop. Whatever was
    // queued earlier is picked up by on_start.
    proxy.mark_started();
    TrayHandler handler(
        loop, proxy, [](StatusBarMenuItemKind kind) { start_menu_action(kind); },
        quit_notice_before_exit, [] { return system_theme(); });
    const int code = loop.run(handler);
    // _Exit runs no static destructors or atexit handlers, so log lines still buffered have to be
    // written out here.
    velto_lib::log::flush();
    std::_Exit(code);
}

}  // namespace dravel_next::ui
