#include "velto-engine/event_emitter/status_bar_menu_model.hpp"

namespace velto_engine::event_emitter {

std::string_view name(StatusBarMenuItemKind kind) noexcept {
    switch (kind) {
        case StatusBarMenuItemKind::Preferences:
            return "Preferences";
        case StatusBarMenuItemKind::CheckForUpdates:
            return "CheckForUpdates";
        case StatusBarMenuItemKind::CheckForAvailableUpdates:
            return "CheckForAvailableUpdates";
        case StatusBarMenuItemKind::Feedback:
            return "Feedback";
        case StatusBarMenuItemKind::GoToCommunity:
            return "GoToCommunity";
        case StatusBarMenuItemKind::GoToDocs:
            return "GoToDocs";
        case StatusBarMenuItemKind::GoToTutorial:
            return "GoToTutorial";
        case StatusBarMenuItemKind::Quit:
            return "Quit";
        case StatusBarMenuItemKind::Separator:
            return "Separator";
    }
    return "?";
}

}  // namespace velto_engine::event_emitter

fmt::format_context::iterator fmt::formatter<velto_engine::event_emitter::StatusBarMenu>::format(
    const velto_engine::event_emitter::StatusBarMenu& menu, fmt::format_context& ctx) const {
    auto out = fmt::format_to(ctx.out(), "StatusBarMenu {{ items: [");
    for (std::size_t i = 0; i < menu.items.size(); ++i)
        out = fmt::format_to(out, "{}{}", i == 0 ? "" : ", ", menu.items[i].kind);
    return fmt::format_to(out, "] }}");
}
