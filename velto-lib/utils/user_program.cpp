/*
 * Thin helpers over velto_os::Processes: one starts a program as the desktop user, the other
 * builds a full path in the system folder. Both hand the system's error back unchanged.
 */
#include "velto-lib/utils/user_program.hpp"

#include "velto-lib/log/log.hpp"

namespace velto_lib::utils {
namespace {

constexpr const char* LOG_TARGET = "velto_lib::utils::user_program";

}  // namespace

std::expected<velto_os::UserStart, velto_os::OsError> start_for_user(
    velto_os::Processes& processes, std::string_view program, const std::vector<std::string>& args,
    velto_os::StdStreams streams, velto_os::ArgumentForm form) {
    auto started = processes.start_for_desktop_user(program, args, streams, form);
    // Other failures return without a line from here, so reporting them is left to the caller.
    if (!started && started.error().code == velto_os::NO_DESKTOP_SHELL_CODE)
        VLOG_ERROR(LOG_TARGET, "{} is not started: {}", program, started.error().message);
    return started;
}

std::expected<std::string, velto_os::OsError> system_program(velto_os::Processes& processes,
                                                             std::string_view file_name) {
    auto folder = processes.system_folder();
    if (!folder) return std::unexpected(std::move(folder.error()));
    std::string path = std::move(*folder);
    // "C:\Windows" gains a backslash while "C:\" keeps its own; an empty folder leaves just the
    // file name.
    if (!path.empty() && path.back() != '\\') path.push_back('\\');
    path.append(file_name);
    return path;
}

}  // namespace velto_lib::utils
