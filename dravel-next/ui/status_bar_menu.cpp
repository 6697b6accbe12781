/*
 * Turns the engine's menu items into native tray entries, and a click on one back into work.
 * build_native_menu gives an entry a fresh id and records its kind in a process-wide map, where
 * menu_item_kind finds it again from the clicked id. start_menu_action then uses the kind's
 * numeric value as an index into MENU_HANDLERS. Update checks and links run as tasks on the shell
 * runtime, while window requests are posted directly. Lookups in the map share its lock; a build
 * takes it alone.
 */
#include "dravel-next/ui/status_bar_menu.hpp"

#include <array>
#include <atomic>
#include <map>
#include <shared_mutex>

#include "dravel-next/startup/shell_runtime.hpp"
#include "dravel-next/updater/process_updater.hpp"
#include "velto-engine/app/app_web_links.hpp"
#include "velto-engine/app/status_bar_menu_manager.hpp"
#include "velto-engine/shell_info/shell_info.hpp"
#include "velto-engine/socket_server/request_handler/built_in_request/built_in_request.hpp"
#include "velto-lib/log/log.hpp"
#include "velto-lib/url/app_query.hpp"
#include "velto-lib/url/open_url.hpp"

namespace dravel_next::ui {
namespace {

namespace async = velto_lib::async;
using Kind = StatusBarMenuItemKind;

constexpr std::string_view TARGET = "dravel_next::ui::status_bar_menu";

// Rows are added and not erased here, so an id from a menu that has since been replaced still
// resolves to its kind.
struct MenuItemKinds {
    std::shared_mutex mutex;
    std::map<std::string, Kind> kinds;  // guarded by mutex
};

MenuItemKinds& menu_item_kinds() {
    static auto* map = new MenuItemKinds;  // never destroyed
    return *map;
}

// Native ids start above 0, which the Windows menu reserves for "nothing chosen".
std::atomic<std::uint32_t> next_entry_id{1000};

// Queued before the click returns, so two entries clicked one after the other open in order.
void open_window(std::string window) {
    (void)velto_engine::socket_server::built_in_request::post_window_activate(
        std::move(window), velto_lib::json::Json::object());
}

// The url is taken by value because the task outlives the call that spawned it. The failure text
// is only a view, so it must point at storage that lasts, as the string literals in the table do.
async::Task<void> open_link(std::string url, std::string_view failure) {
    if (auto opened = velto_lib::url::open_url(url); !opened) {
        VLOG_ERROR(TARGET, "{} error -> {}", failure, opened.error().message);
    }
    co_return;
}

std::string with_app_query(const std::string& url) {
    return velto_lib::url::with_app_query(url,
                                          velto_engine::shell_info::DRAVEL_APP_INFO.get().version);
}

void check_updates(updater::CheckMode mode, std::string_view what) {
    startup::shell_runtime().spawn(TARGET, updater::check_for_updates_logged(mode, what, TARGET));
}

void go_to(std::string url, std::string_view what) {
    startup::shell_runtime().spawn(TARGET, open_link(std::move(url), what));
}

const velto_lib::url::WebLinks& links() {
    return velto_engine::app::app_web_links();
}

// What a click on each kind starts, one row per kind in the enum's order; none for Quit (the tray
// loop ends itself) and separators.
struct MenuHandlerRow {
    Kind kind;
    void (*start)();
};
constexpr std::array<MenuHandlerRow, velto_engine::event_emitter::STATUS_BAR_MENU_ITEMS.size()>
    MENU_HANDLERS{{
        {Kind::Preferences, [] { open_window("Preferences"); }},
        {Kind::CheckForUpdates, [] { check_updates(updater::CheckMode::All, "CheckForUpdates"); }},
        {Kind::CheckForAvailableUpdates,
         [] { check_updates(updater::CheckMode::AvailableOnly, "CheckForAvailableUpdates"); }},
        {Kind::Feedback, [] { open_window("Feedback"); }},
        {Kind::GoToCommunity, [] { go_to(links().community, "GoToCommunity"); }},
        {Kind::GoToDocs, [] { go_to(with_app_query(links().docs), "GoToDocs"); }},
        {Kind::GoToTutorial, [] { go_to(with_app_query(links().tutorial), "GoToTutorial"); }},
        {Kind::Quit, nullptr},
        {Kind::Separator, nullptr},
    }};
// The lookup goes by position and never compares the kind, so a swapped row would start another
// entry's action. A forgotten row is caught too: it would be zero-filled, and kind value 0 belongs
// at index 0 alone.
static_assert(
    [] {
        for (std::size_t i = 0; i < MENU_HANDLERS.size(); ++i)
            if (static_cast<std::size_t>(MENU_HANDLERS[i].kind) != i) return false;
        return true;
    }(),
    "MENU_HANDLERS has one row per kind, in the enum's order");

}  // namespace

velto_os::TrayMenuEntry build_native_menu(const StatusBarMenuItem& item) {
    velto_os::TrayMenuEntry entry;
    // The first entry gets "1000" and the next "1001". Separators use up an id and a map row as
    // well.
    entry.id = std::to_string(next_entry_id.fetch_add(1));
    entry.separator = item.kind == Kind::Separator;
    entry.text = velto_engine::app::menu_text(item.kind);
    auto& map = menu_item_kinds();
    // Recorded before the entry is handed back, so an id is known by the time its entry can be
    // shown and clicked.
    const std::unique_lock lock(map.mutex);
    map.kinds[entry.id] = item.kind;
    return entry;
}

std::optional<Kind> menu_item_kind(const std::string& id) {
    auto& map = menu_item_kinds();
    const std::shared_lock lock(map.mutex);
    const auto found = map.kinds.find(id);
    if (found == map.kinds.end()) return std::nullopt;
    return found->second;
}

// The kind must be one of the enum's named values, as it indexes the table directly. Rows with a
// null start do nothing.
void start_menu_action(Kind kind) {
    if (const auto start = MENU_HANDLERS[static_cast<std::size_t>(kind)].start) start();
}

}  // namespace dravel_next::ui
