/*
 * Turns the table STATUS_BAR_MENU_ITEMS into the tray menu and sends it out on the external
 * emitter. The published menu carries entry kinds alone; titles are resolved from the same table
 * when menu_text is asked for them, so they follow the locale of that moment.
 */
#include "velto-engine/app/status_bar_menu_manager.hpp"

#include "velto-engine/event_emitter/event_emitter.hpp"
#include "velto-engine/i18n/translation.hpp"
#include "velto-lib/log/log.hpp"

namespace velto_engine::app {
namespace {

using Kind = StatusBarMenuItemKind;

constexpr std::string_view MENU_TARGET = "velto_engine::app::status_bar_menu_manager";

// A key without a translation is returned as its own text, so a gap in the translations shows up
// as the key and not as an empty title.
std::string text_of(std::string_view locale, std::string_view key) {
    return std::string(i18n::translate(locale, key).value_or(key));
}

}  // namespace

StatusBarMenu published_menu() {
    StatusBarMenu menu;
    for (const auto& row : event_emitter::STATUS_BAR_MENU_ITEMS) {
        if (row.place == event_emitter::MenuPlace::not_shown) continue;
        // The line goes in ahead of the row that asks for it, so the table needs no separator rows
        // of its own in the shown order.
        if (row.place == event_emitter::MenuPlace::after_line)
            menu.items.push_back({Kind::Separator});
        menu.items.push_back({row.kind});
    }
    return menu;
}

std::string menu_text(Kind kind, std::string_view locale) {
    const auto& row = event_emitter::status_bar_menu_row(kind);
    if (row.title_key.empty()) return {};
    std::string text = text_of(locale, row.title_key);
    if (row.ellipsis) text += text_of(locale, "punctuation.ellipsis");
    return text;
}

std::string menu_text(Kind kind) {
    return menu_text(kind, i18n::current_locale());
}

velto_lib::json::Json serialize_menu_items(const StatusBarMenu& menu) {
    auto items = velto_lib::json::Json::array();
    for (const auto& item : menu.items) {
        velto_lib::json::Json entry = velto_lib::json::Json::object();
        entry["kind"] = std::string(event_emitter::name(item.kind));
        // A separator has no "title" member at all, rather than an empty one.
        if (item.kind != Kind::Separator) entry["title"] = menu_text(item.kind);
        items.push_back(std::move(entry));
    }
    return items;
}

void emit_status_bar_menu_update(const StatusBarMenu& menu) {
    event_emitter::emit(
        event_emitter::emitter_external(),
        {event_emitter::StatusBarMenuUpdate{menu}, event_emitter::EventKind::StatusBarMenuUpdate});
}

velto_lib::async::Task<void> rebuild_status_bar_menu() {
    const StatusBarMenu menu = published_menu();
    // Building the JSON translates every title, so it is skipped when the debug line would not be
    // written.
    if (velto_lib::log::enabled(velto_lib::log::Level::debug)) {
        velto_lib::json::Json form = velto_lib::json::Json::object();
        form["items"] = serialize_menu_items(menu);
        VLOG_DEBUG(MENU_TARGET, "status_bar_menu_handle -> {}", form.dump());
    }
    emit_status_bar_menu_update(menu);
    co_return;
}

}  // namespace velto_engine::app
