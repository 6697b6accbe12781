/*
 * Simulates starting, listing and opening processes and reading their version resources, all from
 * tables in memory under one mutex. A start takes a fresh id, joins the process table and is
 * recorded, and the start callback runs after the lock is released. Opening a process yields a
 * numbered handle that remembers the granted access; the image name queries go through that handle
 * and check it again. Version data takes a separate path: a block read for a file holds just an
 * index, which later lookups turn back into the stored resource.
 */
#include "velto-platform/os/sim/sim_processes.hpp"

#include <algorithm>
#include <cstring>

#include "velto-platform/os/windows_command_line.hpp"

namespace velto_os::sim {
namespace {

// The system's texts for the errors the simulated calls give.
OsError invalid_parameter() {
    return OsError("The parameter is incorrect.", 87);
}
OsError process_access_denied() {
    return OsError("Access is denied.", 5);
}
OsError invalid_handle() {
    return OsError("The handle is invalid.", 6);
}
OsError no_more_files() {
    return OsError("There are no more files.", 18);
}
OsError no_resource() {
    return OsError("The specified resource type cannot be found in the image file.", 1813);
}

// Orders the access levels so that `open` and `opened` can compare them. A process capped at
// `query` (1) refuses `query_and_read` (2) but grants `query_limited` (0).
int rank(ProcessAccess access) {
    switch (access) {
        case ProcessAccess::query_limited:
            return 0;
        case ProcessAccess::query:
            return 1;
        case ProcessAccess::query_and_read:
            return 2;
    }
    return 0;
}

}  // namespace

std::expected<void, OsError> SimProcesses::spawn_detached(std::string_view program,
                                                          const std::vector<std::string>& args) {
    const std::lock_guard lock(mutex_);
    // A pending failure is used up by one call: it is moved out and reset, so the spawn after it
    // is recorded normally.
    if (next_spawn_failure_) {
        OsError error = std::move(*next_spawn_failure_);
        next_spawn_failure_.reset();
        return std::unexpected(std::move(error));
    }
    spawned_.push_back({std::string(program), args});
    return {};
}

// There is one slot, not a queue: a second call before the next spawn replaces the first error.
void SimProcesses::fail_next_spawn(OsError error) {
    const std::lock_guard lock(mutex_);
    next_spawn_failure_ = std::move(error);
}

std::vector<SpawnedProcess> SimProcesses::spawned() const {
    const std::lock_guard lock(mutex_);
    return spawned_;
}

std::expected<ProcessId, OsError> SimProcesses::start_locked(std::string_view path) {
    // Checked before an id is taken, so a refused start leaves the table and the id sequence as
    // they were. Both kinds of start share this slot, and whichever comes first consumes it.
    if (next_start_failure_) {
        OsError error = std::move(*next_start_failure_);
        next_start_failure_.reset();
        return std::unexpected(std::move(error));
    }
    const ProcessId pid = next_pid_++;
    // The path becomes the image and `max_access` keeps its default, so a started process can be
    // opened with any access level.
    processes_.push_back(SimProcess{pid, ImagePath{std::string(path), true}});
    return pid;
}

std::expected<ProcessId, OsError> SimProcesses::start_program(std::string_view path) {
    std::function<void(ProcessId, const std::string&)> callback;
    std::expected<ProcessId, OsError> pid;
    {
        const std::lock_guard lock(mutex_);
        pid = start_locked(path);
        if (!pid) return pid;
        started_.emplace_back(path);
        // Copied under the lock and called after it. The mutex is not recursive, so a callback
        // that called back into this object, for example `add_process`, would deadlock if the lock
        // were still held. The copy also stays valid if another thread replaces `on_start_`
        // meanwhile.
        callback = on_start_;
    }
    if (callback) callback(*pid, std::string(path));
    return pid;
}

std::expected<UserStart, OsError> SimProcesses::start_for_desktop_user(
    std::string_view program, const std::vector<std::string>& args, StdStreams streams,
    ArgumentForm form) {
    // The command line is built first, without the lock. If it cannot be built, the call ends
    // before any state changes, and a failure set for the next start stays pending.
    auto line = quoted_program_command_line(program, args, form);
    if (!line) return std::unexpected(std::move(line.error()));
    std::function<void(ProcessId, const std::string&)> callback;
    UserStart started;
    {
        const std::lock_guard lock(mutex_);
        // Tested ahead of `start_locked`, so a start refused for want of a shell does not consume
        // the pending start failure either.
        if (!desktop_shell_)
            return std::unexpected(OsError(std::string(NO_DESKTOP_SHELL), NO_DESKTOP_SHELL_CODE));
        auto pid = start_locked(program);
        if (!pid) return std::unexpected(std::move(pid.error()));
        // The rights are read under the same lock as the record below, so the result and the
        // record agree even if `set_user_rights` runs on another thread.
        started = UserStart{*pid, user_rights_};
        started_for_user_.push_back(
            {std::string(program), args, std::move(*line), streams, user_rights_});
        callback = on_start_;
    }
    if (callback) callback(started.pid, std::string(program));
    return started;
}

std::expected<std::string, OsError> SimProcesses::system_folder() {
    return std::string("C:\\Windows\\System32");
}

void SimProcesses::set_user_rights(UserRights rights) {
    const std::lock_guard lock(mutex_);
    user_rights_ = rights;
}

void SimProcesses::set_desktop_shell(bool running) {
    const std::lock_guard lock(mutex_);
    desktop_shell_ = running;
}

std::vector<UserStartRecord> SimProcesses::started_for_user() const {
    const std::lock_guard lock(mutex_);
    return started_for_user_;
}

void SimProcesses::fail_next_start(OsError error) {
    const std::lock_guard lock(mutex_);
    next_start_failure_ = std::move(error);
}

std::vector<std::string> SimProcesses::started() const {
    const std::lock_guard lock(mutex_);
    return started_;
}

void SimProcesses::on_start(std::function<void(ProcessId, const std::string&)> callback) {
    const std::lock_guard lock(mutex_);
    on_start_ = std::move(callback);
}

// Adds a process, or replaces the one with the same id. The replacement goes to the end of the
// table and so is listed last. Returns the id used, which the caller needs when it passed 0.
ProcessId SimProcesses::add_process(SimProcess process) {
    const std::lock_guard lock(mutex_);
    if (process.pid == 0) process.pid = next_pid_++;
    // Keeps automatic ids above the ones given by hand. With the counter at 1000, adding pid 1500
    // moves it to 1501, while adding pid 40 leaves it at 1000.
    next_pid_ = std::max(next_pid_, process.pid + 1);
    const ProcessId pid = process.pid;
    std::erase_if(processes_, [pid](const SimProcess& p) { return p.pid == pid; });
    processes_.push_back(std::move(process));
    return pid;
}

// Handles to the process stay in `handles_` and still count in `open_handles`; name queries
// through them fail from then on. An unknown id is ignored.
void SimProcesses::remove_process(ProcessId pid) {
    const std::lock_guard lock(mutex_);
    std::erase_if(processes_, [pid](const SimProcess& p) { return p.pid == pid; });
}

// Replaces the resource already set for the path. Paths are matched exactly, including case,
// unlike file names on Windows.
void SimProcesses::set_version_resource(std::string path, SimVersionResource resource) {
    const std::lock_guard lock(mutex_);
    resources_.insert_or_assign(std::move(path), std::move(resource));
}

std::size_t SimProcesses::open_handles() const {
    const std::lock_guard lock(mutex_);
    return handles_.size();
}

std::expected<ProcessList, OsError> SimProcesses::list() {
    const std::lock_guard lock(mutex_);
    ProcessList list;
    list.ids.reserve(processes_.size());
    for (const SimProcess& p : processes_) list.ids.push_back(p.pid);
    // Set even for an empty table, which gives an empty list rather than a failure.
    list.end = no_more_files();
    return list;
}

std::expected<ProcessHandle, OsError> SimProcesses::open(ProcessId pid, ProcessAccess access) {
    const std::lock_guard lock(mutex_);
    const auto it = std::find_if(processes_.begin(), processes_.end(),
                                 [pid](const SimProcess& p) { return p.pid == pid; });
    // An unknown id gives error 87, while a known process that refuses the access gives error 5,
    // so callers can tell the two apart.
    if (it == processes_.end()) return std::unexpected(invalid_parameter());
    if (!it->max_access || rank(access) > rank(*it->max_access))
        return std::unexpected(process_access_denied());
    // Values go 0x100, 0x104, 0x108 and so on. A closed value is not handed out again, so a stale
    // handle is not mistaken for a newer one.
    const std::uintptr_t value = next_handle_;
    next_handle_ += 4;
    handles_[value] = OpenHandle{pid, access};
    return ProcessHandle(*this, value);
}

std::expected<void, OsError> SimProcesses::close_handle(std::uintptr_t value) noexcept {
    const std::lock_guard lock(mutex_);
    // Closing a value twice fails the second time, because the first close erased its entry.
    if (handles_.erase(value) == 0) return std::unexpected(invalid_handle());
    return {};
}

// Looks up the process behind a handle; the caller must hold the mutex, as this takes no lock
// itself. The access checked is the one granted at `open`, so changing the process's `max_access`
// later does not affect handles already open. Returns a copy.
std::expected<SimProcess, OsError> SimProcesses::opened(const ProcessHandle& process,
                                                        ProcessAccess needed) const {
    const auto handle = handles_.find(process.value());
    if (handle == handles_.end()) return std::unexpected(invalid_handle());
    if (rank(handle->second.access) < rank(needed)) return std::unexpected(process_access_denied());
    const ProcessId pid = handle->second.pid;
    const auto it = std::find_if(processes_.begin(), processes_.end(),
                                 [pid](const SimProcess& p) { return p.pid == pid; });
    // A process that ended keeps its handle but has no modules left to name.
    if (it == processes_.end()) return std::unexpected(invalid_parameter());
    return *it;
}

std::expected<ImagePath, OsError> SimProcesses::module_file_name(const ProcessHandle& process) {
    const std::lock_guard lock(mutex_);
    // Needs the highest access level, whereas `full_image_name` is content with the lowest. A
    // process whose `max_access` is `query` can therefore be named only through the latter.
    auto found = opened(process, ProcessAccess::query_and_read);
    if (!found) return std::unexpected(std::move(found.error()));
    // A process added without an image path can be opened but not named.
    if (found->image.text.empty()) return std::unexpected(invalid_parameter());
    return found->image;
}

std::expected<ImagePath, OsError> SimProcesses::full_image_name(const ProcessHandle& process) {
    const std::lock_guard lock(mutex_);
    auto found = opened(process, ProcessAccess::query_limited);
    if (!found) return std::unexpected(std::move(found.error()));
    if (found->image.text.empty()) return std::unexpected(invalid_parameter());
    return found->image;
}

std::expected<std::uint32_t, OsError> SimProcesses::version_info_size(std::string_view path) {
    const std::lock_guard lock(mutex_);
    if (resources_.find(path) == resources_.end()) return std::unexpected(no_resource());
    return 1024;  // any size will do: the block only names the resource
}

// The size argument is ignored, since the block is sized for the index alone. Unreadable resources
// are refused here although `version_info_size` succeeds for them.
std::expected<VersionInfo, OsError> SimProcesses::version_info(std::string_view path,
                                                               std::uint32_t) {
    const std::lock_guard lock(mutex_);
    const auto it = resources_.find(path);
    if (it == resources_.end()) return std::unexpected(no_resource());
    if (!it->second.readable) return std::unexpected(process_access_denied());
    // Paths are appended once and not removed, so an index in an older block keeps naming the same
    // path. Reading a file twice gives the same index.
    auto known = std::find(resource_paths_.begin(), resource_paths_.end(), path);
    if (known == resource_paths_.end())
        known = resource_paths_.insert(resource_paths_.end(), std::string(path));
    const std::size_t index = static_cast<std::size_t>(known - resource_paths_.begin());
    VersionInfo info;
    info.block.resize(sizeof index);
    std::memcpy(info.block.data(), &index, sizeof index);
    return info;
}

// Call with the mutex held, and copy what is needed before releasing it: the pointer leads into
// `resources_`. The lookup goes by path each time, so a block read before `set_version_resource`
// replaced the resource shows the new one.
const SimVersionResource* SimProcesses::resource_of(const VersionInfo& info) const {
    std::size_t index = 0;
    // The size and range checks turn away blocks that do not hold a usable index, such as an empty
    // one.
    if (info.block.size() != sizeof index) return nullptr;
    std::memcpy(&index, info.block.data(), sizeof index);
    if (index >= resource_paths_.size()) return nullptr;
    const auto it = resources_.find(resource_paths_[index]);
    return it == resources_.end() ? nullptr : &it->second;
}

std::optional<std::vector<VersionTranslation>> SimProcesses::version_translations(
    const VersionInfo& info) {
    const std::lock_guard lock(mutex_);
    const SimVersionResource* resource = resource_of(info);
    if (resource == nullptr) return std::nullopt;
    return resource->translations;
}

std::optional<std::string> SimProcesses::version_string(const VersionInfo& info,
                                                        std::string_view sub_block) {
    const std::lock_guard lock(mutex_);
    const SimVersionResource* resource = resource_of(info);
    if (resource == nullptr) return std::nullopt;
    // The sub-block must equal the stored key exactly, including case and backslashes.
    const auto value = resource->strings.find(std::string(sub_block));
    if (value == resource->strings.end()) return std::nullopt;
    return value->second;
}

}  // namespace velto_os::sim
