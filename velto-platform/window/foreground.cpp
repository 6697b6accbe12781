/*
 * Gathers the foreground window's title, process id, image path and display name into one record.
 * Having no foreground window, a process that cannot be opened or a handle that fails to close
 * ends in an error, while an unreadable path or a missing description only affects the path and
 * name.
 */
#include "velto-platform/window/foreground.hpp"

#include "velto-lib/log/log.hpp"
#include "velto-platform/application/app_description.hpp"
#include "velto-platform/window/window_title.hpp"

namespace velto_platform::window {

std::expected<ForegroundProgram, velto_lib::Error> read_foreground(
    std::string_view log_target, std::string_view app_log_target,
    const velto_os::Desktop& desktop) {
    const velto_os::WindowId window = desktop.windows.foreground_window();
    if (window == 0) {
        VLOG_DEBUG(log_target, "No window is currently active.");
        return std::unexpected(velto_lib::Error("No window is currently active."));
    }
    ForegroundProgram program;
    program.id = window;
    program.title = window_title(window, desktop);
    program.pid = desktop.windows.process_id(window);

    auto process = desktop.processes.open(program.pid, velto_os::ProcessAccess::query_and_read);
    if (!process) return std::unexpected(velto_lib::Error("Failed to open process"));
    // An unreadable path leaves it empty; the name then falls back below.
    if (auto image = desktop.processes.module_file_name(*process)) program.path = image->text;

    // The lookup runs even when the path is empty; its failure is what leads to the exe name.
    if (auto description =
            application::app_description_name_logged(program.path, app_log_target, desktop)) {
        program.name = std::move(*description);
    } else {
        VLOG_WARN(log_target, "get app desc name fail, going to use app exe name");
        program.name = application::exe_name_of(program.path)
                           .value_or(std::string(application::UNKNOWN_APP_NAME));
    }

    // close takes over the handle, so it comes after the last read from the process. A failure
    // here drops the record already filled in.
    if (!desktop.processes.close(std::move(*process)))
        return std::unexpected(velto_lib::Error("Failed to close process handle"));
    return program;
}

}  // namespace velto_platform::window
