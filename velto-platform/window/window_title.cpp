/*
 * Reads window texts and picks out application windows by their style bits. The list walks the
 * system's top-level windows and keeps those that pass the style test, so their order is
 * preserved.
 */
#include "velto-platform/window/window_title.hpp"

namespace velto_platform::window {

std::string window_title(std::uint64_t id, const velto_os::Desktop& desktop) {
    return desktop.windows.title(static_cast<velto_os::WindowId>(id));
}

bool is_application_window(std::uint64_t id, const velto_os::Desktop& desktop) {
    // The mask holds the bits that must be clear as well as those that must be set; style bits
    // outside it are ignored. Visible with a minimise box passes, but adding the pop-up bit makes
    // the masked value differ from WANTED.
    constexpr std::uint32_t MASK = velto_os::WINDOW_STYLE_POPUP | velto_os::WINDOW_STYLE_CHILD |
                                   velto_os::WINDOW_STYLE_VISIBLE |
                                   velto_os::WINDOW_STYLE_MINIMIZEBOX;
    constexpr std::uint32_t WANTED =
        velto_os::WINDOW_STYLE_VISIBLE | velto_os::WINDOW_STYLE_MINIMIZEBOX;
    return (desktop.windows.style(static_cast<velto_os::WindowId>(id)) & MASK) == WANTED;
}

std::vector<std::uint64_t> application_windows(const velto_os::Desktop& desktop) {
    std::vector<std::uint64_t> ids;
    for (const velto_os::WindowId id : desktop.windows.top_level_windows())
        if (is_application_window(id, desktop)) ids.push_back(id);
    return ids;
}

}  // namespace velto_platform::window
