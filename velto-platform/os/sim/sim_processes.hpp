// sim_processes.hpp -- a process facility in memory: a table of processes with their image paths,
// version resources by path, and a record of every start instead of starting anything. It can be
// told to refuse the next start. Any thread.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "velto-platform/os/processes.hpp"

namespace velto_os::sim {

struct SpawnedProcess {
    std::string program;
    std::vector<std::string> args;
    friend bool operator==(const SpawnedProcess&, const SpawnedProcess&) = default;
};

// One start for the desktop user, with the command line a real start would have used.
struct UserStartRecord {
    std::string program;
    std::vector<std::string> args;
    std::string command_line;
    StdStreams streams = StdStreams::none;
    UserRights rights = UserRights::own;
    friend bool operator==(const UserStartRecord&, const UserStartRecord&) = default;
};

struct SimProcess {
    ProcessId pid = 0;  // 0: the next free id
    ImagePath image;    // both the module file name and the full image name
    // The most the process lets itself be opened with; none: it cannot be opened at all.
    std::optional<ProcessAccess> max_access = ProcessAccess::query_and_read;
};

struct SimVersionResource {
    std::optional<std::vector<VersionTranslation>> translations;
    std::map<std::string, std::string>
        strings;           // by sub-block, e.g. "\StringFileInfo\040904b0\FileDescription"
    bool readable = true;  // false: the size is known but reading the block fails
};

class SimProcesses final : public Processes {
  public:
    [[nodiscard]] std::expected<void, OsError> spawn_detached(
        std::string_view program, const std::vector<std::string>& args) override;
    [[nodiscard]] std::expected<ProcessId, OsError> start_program(std::string_view path) override;
    [[nodiscard]] std::expected<UserStart, OsError> start_for_desktop_user(
        std::string_view program, const std::vector<std::string>& args, StdStreams streams,
        ArgumentForm form) override;
    // "C:\Windows\System32".
    [[nodiscard]] std::expected<std::string, OsError> system_folder() override;
    [[nodiscard]] std::expected<ProcessList, OsError> list() override;
    [[nodiscard]] std::expected<ProcessHandle, OsError> open(ProcessId pid,
                                                             ProcessAccess access) override;
    [[nodiscard]] std::expected<ImagePath, OsError> module_file_name(
        const ProcessHandle& process) override;
    [[nodiscard]] std::expected<ImagePath, OsError> full_image_name(
        const ProcessHandle& process) override;
    [[nodiscard]] std::expected<std::uint32_t, OsError> version_info_size(
        std::string_view path) override;
    [[nodiscard]] std::expected<VersionInfo, OsError> version_info(std::string_view path,
                                                                   std::uint32_t size) override;
    [[nodiscard]] std::optional<std::vector<VersionTranslation>> version_translations(
        const VersionInfo& info) override;
    [[nodiscard]] std::optional<std::string> version_string(const VersionInfo& info,
                                                            std::string_view sub_block) override;

    // The next `spawn_detached` fails with `error` and is not recorded.
    void fail_next_spawn(OsError error);
    // Every `spawn_detached` so far, oldest first.
    [[nodiscard]] std::vector<SpawnedProcess> spawned() const;

    // The next `start_program` fails with `error` and is not recorded.
    void fail_next_start(OsError error);
    // Every `start_program` path so far, oldest first.
    [[nodiscard]] std::vector<std::string> started() const;
    // Called (outside the facility's lock) for each started program with its new process, so a
    // test can give it windows; the process already runs with the path as its image.
    void on_start(std::function<void(ProcessId, const std::string& path)> callback);

    // A start for the desktop user is recorded here, not in `started`, runs as a new process
    // like `start_program` (`fail_next_start` and `on_start` apply) and reports `rights`.
    void set_user_rights(UserRights rights);
    // false: this process is elevated and no desktop shell runs, so starts for the user are
    // refused with NO_DESKTOP_SHELL (and not recorded) until it is set true again.
    void set_desktop_shell(bool running);
    [[nodiscard]] std::vector<UserStartRecord> started_for_user() const;

    ProcessId add_process(SimProcess process);
    void remove_process(ProcessId pid);
    void set_version_resource(std::string path, SimVersionResource resource);
    // Handles opened and not yet closed.
    [[nodiscard]] std::size_t open_handles() const;

  private:
    // Adds the process of a start, or gives the failure set for it; with the mutex held.
    std::expected<ProcessId, OsError> start_locked(std::string_view path);
    std::expected<void, OsError> close_handle(std::uintptr_t value) noexcept override;
    std::expected<SimProcess, OsError> opened(const ProcessHandle& process,
                                              ProcessAccess needed) const;
    // The resource a block read by `version_info` names; none for a block of another kind.
    const SimVersionResource* resource_of(const VersionInfo& info) const;

    struct OpenHandle {
        ProcessId pid = 0;
        ProcessAccess access = ProcessAccess::query_limited;
    };

    mutable std::mutex mutex_;  // guards every field below
    std::vector<SpawnedProcess> spawned_;
    std::optional<OsError> next_spawn_failure_;
    std::vector<std::string> started_;
    std::optional<OsError> next_start_failure_;
    std::function<void(ProcessId, const std::string&)> on_start_;
    std::vector<UserStartRecord> started_for_user_;
    UserRights user_rights_ = UserRights::own;
    bool desktop_shell_ = true;
    std::vector<SimProcess> processes_;  // in the order a snapshot lists them
    ProcessId next_pid_ = 1000;
    std::map<std::string, SimVersionResource, std::less<>> resources_;
    std::vector<std::string> resource_paths_;  // a VersionInfo block holds an index into this
    std::map<std::uintptr_t, OpenHandle> handles_;
    std::uintptr_t next_handle_ = 0x100;
};

}  // namespace velto_os::sim
