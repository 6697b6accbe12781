// posix_processes.cpp -- posix_spawnp, with a detached waiter per child so none stays a zombie.
// Linux has no Windows processes to list or read version resources of: those calls go to the
// simulated desktop's process table, which the simulated windows refer to.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "velto-platform/os/posix/posix_reaper.hpp"
#include "velto-platform/os/processes.hpp"
#include "velto-platform/os/sim/sim_desktop.hpp"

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
        auto pid = spawn(program, args);
        if (!pid) return std::unexpected(std::move(pid.error()));
        return {};
    }

  private:
    static std::expected<pid_t, OsError> spawn(std::string_view program,
                                               const std::vector<std::string>& args) {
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
        const posix::StandardStreamsOnly actions;
        const int rc =
            posix_spawnp(&pid, name.c_str(), actions.get(), nullptr, argv.data(), environ);
        if (rc != 0) return std::unexpected(errno_error(rc));
        posix::reap_detached(pid);
        return pid;
    }

  public:
    // Linux knows no elevated token to step down from: the program runs with this process's
    // rights, which are the user's.
    [[nodiscard]] std::expected<UserStart, OsError> start_for_desktop_user(
        std::string_view program, const std::vector<std::string>& args, StdStreams,
        ArgumentForm) override {
        auto pid = spawn(program, args);
        if (!pid) return std::unexpected(std::move(pid.error()));
        return UserStart{static_cast<ProcessId>(*pid), UserRights::own};
    }
    [[nodiscard]] std::expected<std::string, OsError> system_folder() override {
        return sim().system_folder();
    }

    [[nodiscard]] std::expected<ProcessId, OsError> start_program(std::string_view path) override {
        return sim().start_program(path);
    }
    [[nodiscard]] std::expected<ProcessList, OsError> list() override { return sim().list(); }
    [[nodiscard]] std::expected<ProcessHandle, OsError> open(ProcessId pid,
                                                             ProcessAccess access) override {
        return sim().open(pid, access);
    }
    [[nodiscard]] std::expected<ImagePath, OsError> module_file_name(
        const ProcessHandle& process) override {
        return sim().module_file_name(process);
    }
    [[nodiscard]] std::expected<ImagePath, OsError> full_image_name(
        const ProcessHandle& process) override {
        return sim().full_image_name(process);
    }
    [[nodiscard]] std::expected<std::uint32_t, OsError> version_info_size(
        std::string_view path) override {
        return sim().version_info_size(path);
    }
    [[nodiscard]] std::expected<VersionInfo, OsError> version_info(std::string_view path,
                                                                   std::uint32_t size) override {
        return sim().version_info(path, size);
    }
    [[nodiscard]] std::optional<std::vector<VersionTranslation>> version_translations(
        const VersionInfo& info) override {
        return sim().version_translations(info);
    }
    [[nodiscard]] std::optional<std::string> version_string(const VersionInfo& info,
                                                            std::string_view sub_block) override {
        return sim().version_string(info, sub_block);
    }

  private:
    static sim::SimProcesses& sim() { return sim::shared_desktop().processes(); }

    // Handles come from the simulated table, which closes them itself.
    std::expected<void, OsError> close_handle(std::uintptr_t) noexcept override {
        return std::unexpected(OsError("The handle is invalid.", 6));
    }
};

}  // namespace

Processes& processes() {
    static PosixProcesses instance;
    return instance;
}

}  // namespace velto_os
