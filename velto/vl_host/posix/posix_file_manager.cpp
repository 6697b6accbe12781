#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "velto/vl_host/file_manager.hpp"
#include "velto/vl_host/posix/own_environment.hpp"

namespace velto::vl_host {

std::expected<Revealed, std::string> reveal_in_file_manager(std::string_view path) {
    // xdg-open shows a folder, not a file selected in it: the folder is the nearest equivalent.
    std::string folder = std::filesystem::path(std::string(path)).parent_path().string();
    if (folder.empty()) folder = ".";
    Revealed r{.pid = 0, .program = "xdg-open", .argument = folder};
    char* argv[] = {r.program.data(), r.argument.data(), nullptr};
    // The user's environment, without what this program set for WebKit.
    std::vector<std::string> environment = environment_for_programs();
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (const int err = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, envp.data());
        err != 0)
        return std::unexpected(std::string(std::strerror(err)));
    r.pid = static_cast<std::uint32_t>(pid);
    // Reaped by nobody: the UI program does not wait for its children, and SIGCHLD is ignored.
    return r;
}

}  // namespace velto::vl_host
