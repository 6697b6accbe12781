// posix_program_launch.cpp -- posix_spawn with a merged environment, and a detached waiter so
// the child never stays a zombie.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "velto-platform/os/posix/posix_reaper.hpp"
#include "velto-platform/os/program_launch.hpp"

extern char** environ;

namespace velto_os {

// Added variables override inherited ones of the same name. All names and values are checked
// before anything starts, so invalid input never leaves a child running.
std::expected<void, OsError> start_program_with_environment(std::string_view path,
                                                            const EnvironmentAdditions& added) {
    const auto invalid = [] { return std::unexpected(OsError(std::strerror(EINVAL), EINVAL)); };
    std::string program(path);
    if (program.empty() || program.find('\0') != std::string::npos) return invalid();
    std::vector<std::string> entries;
    for (const auto& [name, value] : added) {
        // The count of 2 keeps the NUL in the set of characters; read as a plain C string, the set
        // would end after '='.
        if (name.empty() || name.find_first_of("=\0", 0, 2) != std::string::npos ||
            value.find('\0') != std::string::npos)
            return invalid();
        entries.push_back(name + "=" + value);
    }
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        // With PATH added, the inherited "PATH=/bin" is dropped but "PATHEXT=x" stays, because '='
        // must follow the name directly.
        bool replaced = false;
        for (const auto& [name, value] : added)
            replaced = replaced || (entry.size() > name.size() && entry.starts_with(name) &&
                                    entry[name.size()] == '=');
        if (!replaced) entries.emplace_back(entry);
    }
    // Pointers are taken only once entries is complete; a later push_back could move the strings
    // and leave them dangling.
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* argv[] = {program.data(), nullptr};

    pid_t pid = 0;
    const posix::StandardStreamsOnly actions;
    // Unlike posix_spawnp this does not search PATH. The error is the return value, not errno.
    const int rc = posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv, envp.data());
    if (rc != 0) return std::unexpected(OsError(std::system_category().message(rc), rc));
    posix::reap_detached(pid);
    return {};
}

}  // namespace velto_os
