/*
 * Reads and changes top-level windows through the Desktop passed in. Callers hold a window as a
 * plain 64-bit id, which is cast back to a system handle for each call. Activation first runs the
 * active check, and the list of a process's windows is a filter over application_windows. The
 * foreground and rectangle reads hand failures back as errors, while activating and minimising
 * return nothing.
 */
#include "velto-platform/window/window_ops.hpp"

#include "velto-lib/log/log.hpp"
#include "velto-platform/window/foreground.hpp"
#include "velto-platform/window/window_title.hpp"

namespace velto_platform::window {
namespace {

constexpr std::string_view WINDOW_TARGET = "dravel_next::structs::window";
constexpr std::string_view APP_LOG_TARGET = "dravel_next::structs::application";

velto_os::WindowId handle(std::uint64_t id) {
    return static_cast<velto_os::WindowId>(id);
}

}  // namespace

// A minimised window that still holds the foreground counts as inactive, so activate_window goes
// on to restore it.
bool is_window_active(std::uint64_t id, const velto_os::Desktop& desktop) {
    return desktop.windows.foreground_window() == handle(id) &&
           !desktop.windows.is_minimized(handle(id));
}

std::expected<Window, velto_lib::Error> get_active_window(const velto_os::Desktop& desktop) {
    auto program = read_foreground(WINDOW_TARGET, APP_LOG_TARGET, desktop);
    // The error from read_foreground is passed on unchanged. Past this line the strings are moved
    // out of program, so it must not be read again.
    if (!program) return std::unexpected(std::move(program.error()));
    return Window{program->id, std::move(program->title),
                  application::Application{program->pid, "", std::move(program->path),
                                           std::move(program->name)}};
}

void activate_window(const Window& window, const velto_os::Desktop& desktop) {
    VLOG_DEBUG(WINDOW_TARGET, "activate_window 0");
    const velto_os::WindowId id = handle(window.id);
    // Leaving here spares a window already in front the empty input and the focus calls.
    if (is_window_active(window.id, desktop)) return;
    if (desktop.windows.is_minimized(id)) {
        VLOG_DEBUG(WINDOW_TARGET, "is_window_minimized");
        (void)desktop.windows.show(id, velto_os::ShowCommand::restore);  // restoring activates it
        return;
    }
    // Windows lets a process take the foreground only right after it received input; an empty
    // mouse input is such input.
    (void)desktop.input.send_empty_mouse_input();
    (void)desktop.windows.bring_to_top(id);
    const bool focused = desktop.windows.set_foreground(id);
    VLOG_DEBUG(WINDOW_TARGET, "activate_window focus window -> {}", focused);
}

void minimize_window(const Window& window, const velto_os::Desktop& desktop) {
    VLOG_DEBUG(WINDOW_TARGET, "minimize_window 0");
    (void)desktop.windows.show(handle(window.id), velto_os::ShowCommand::minimize);
}

std::expected<Rect, velto_lib::Error> get_window_rect(std::uint64_t id,
                                                      const velto_os::Desktop& desktop) {
    const auto rect = desktop.windows.rect(handle(id));
    if (!rect) return std::unexpected(velto_lib::Error("Get window rect fail"));
    return rect_from(*rect);
}

// Keeps the order of application_windows and gives an empty list when nothing matches. The
// comparison is made in signed 64 bits, so a pid of 4294967297 is not cut down to 1.
std::vector<std::uint64_t> windows_of_process(std::int64_t pid, const velto_os::Desktop& desktop) {
    std::vector<std::uint64_t> ids;
    for (const std::uint64_t id : application_windows(desktop))
        if (static_cast<std::int64_t>(desktop.windows.process_id(handle(id))) == pid)
            ids.push_back(id);
    return ids;
}

}  // namespace velto_platform::window
