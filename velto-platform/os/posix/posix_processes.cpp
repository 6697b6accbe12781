// posix_processes.cpp -- posix_spawnp, with a detached waiter per child so none stays a zombie.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "velto-platform/os/processes.hpp"

extern char** environ;

namespace velto_os {
namespace {

OsError errno_error(int code) {
    return OsError(std::system_category().message(code), code);
}

class PosixProcesses final : public Processes {
  public:
    [[nodiscard]] std::expected<void, OsError> spawn_detached(
        std::string_view program, const std::vector<std::string>& args) override {
        std::string name(program);
        // A NUL would silently cut an argument short.
        bool has_nul = name.find('\0') != std::string::npos;
        for (const std::string& arg : args)
            has_nul = has_nul || arg.find('\0') != std::string::npos;
        if (name.empty() || has_nul) return std::unexpected(errno_error(EINVAL));

        std::vector<char*> argv;
        argv.reserve(args.size() + 2);
        argv.push_back(name.data());
        std::vector<std::string> owned(args);
        for (std::string& arg : owned) argv.push_back(arg.data());
        argv.push_back(nullptr);

        pid_t pid = 0;
        // glibc reports a failed exec (such as a missing program) as the result of posix_spawnp.
        const int rc = posix_spawnp(&pid, name.c_str(), nullptr, nullptr, argv.data(), environ);
        if (rc != 0) return std::unexpected(errno_error(rc));
        try {
            std::thread([pid] {
                int status = 0;
                while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        } catch (const std::system_error&) {
            // Without a waiter the child stays a zombie until we exit; it has started all the same.
        }
        return {};
    }
};

}  // namespace

Processes& processes() {
    static PosixProcesses instance;
    return instance;
}

}  // namespace velto_os
