/*
 * Gives entry kinds and whole menus their text form, with names read from the kind's table row.
 */
#include "velto-engine/event_emitter/status_bar_menu_model.hpp"

namespace velto_engine::event_emitter {

std::string_view name(StatusBarMenuItemKind kind) noexcept {
    // The bound check comes first because status_bar_menu_row indexes without one; count_ (9) or a
    // larger cast value gives "?".
    if (static_cast<std::size_t>(kind) >= STATUS_BAR_MENU_ITEMS.size()) return "?";
    return status_bar_menu_row(kind).name;
}

}  // namespace velto_engine::event_emitter

fmt::format_context::iterator fmt::formatter<velto_engine::event_emitter::StatusBarMenu>::format(
    const velto_engine::event_emitter::StatusBarMenu& menu, fmt::format_context& ctx) const {
    // Doubled braces print as one, so an empty menu reads "StatusBarMenu { items: [] }".
    auto out = fmt::format_to(ctx.out(), "StatusBarMenu {{ items: [");
    for (std::size_t i = 0; i < menu.items.size(); ++i)
        out = fmt::format_to(out, "{}{}", i == 0 ? "" : ", ", menu.items[i].kind);
    return fmt::format_to(out, "] }}");
}
