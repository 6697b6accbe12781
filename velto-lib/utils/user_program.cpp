#include "velto-lib/utils/user_program.hpp"

#include "velto-lib/log/log.hpp"

namespace velto_lib::utils {
namespace {

constexpr const char* LOG_TARGET = "velto_lib::utils::user_program";

}  // namespace

std::expected<velto_os::UserStart, velto_os::OsError> start_for_user(
    velto_os::Processes& processes, std::string_view program, const std::vector<std::string>& args,
    velto_os::StdStreams streams) {
    auto started = processes.start_for_desktop_user(program, args, streams);
    if (started && started->rights == velto_os::UserRights::no_shell)
        VLOG_WARN(LOG_TARGET,
                  "no desktop shell to take the user's rights from: {} runs with the engine's "
                  "rights",
                  program);
    return started;
}

std::expected<std::string, velto_os::OsError> system_program(velto_os::Processes& processes,
                                                             std::string_view file_name) {
    auto folder = processes.system_folder();
    if (!folder) return std::unexpected(std::move(folder.error()));
    std::string path = std::move(*folder);
    if (!path.empty() && path.back() != '\\') path.push_back('\\');
    path.append(file_name);
    return path;
}

}  // namespace velto_lib::utils
