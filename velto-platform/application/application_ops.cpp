/*
 * Finds a program by walking the process list in order, opening each process and comparing its
 * image path until one matches.
 */
#include "velto-platform/application/application_ops.hpp"

#include "velto-platform/application/app_description.hpp"

namespace velto_platform::application {

std::expected<Application, velto_lib::Error> find_processes_by_path(
    std::string_view path, const velto_os::Desktop& desktop) {
    auto list = desktop.processes.list();
    if (!list) return std::unexpected(velto_lib::Error(std::move(list.error().message)));
    for (const velto_os::ProcessId pid : list->ids) {
        // Reading the main module's path needs the right to read the process's memory as well.
        auto process = desktop.processes.open(pid, velto_os::ProcessAccess::query_and_read);
        // One process that cannot be opened must not end the search.
        if (!process) continue;
        const auto image = desktop.processes.module_file_name(*process);
        if (!image || !image->valid_unicode || image->text != path) continue;
        auto name = app_description_name(image->text, desktop);
        return Application{static_cast<std::int64_t>(pid), "", image->text,
                           name ? std::move(*name) : std::string(UNKNOWN_APP_NAME)};
    }
    // With no match, the error that ended the listing becomes the result.
    return std::unexpected(velto_lib::Error(std::move(list->end.message)));
}

}  // namespace velto_platform::application
