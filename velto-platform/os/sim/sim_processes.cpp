#include "velto-platform/os/sim/sim_processes.hpp"

namespace velto_os::sim {

std::expected<void, OsError> SimProcesses::spawn_detached(std::string_view program,
                                                          const std::vector<std::string>& args) {
    const std::lock_guard lock(mutex_);
    if (next_failure_) {
        OsError error = std::move(*next_failure_);
        next_failure_.reset();
        return std::unexpected(std::move(error));
    }
    spawned_.push_back({std::string(program), args});
    return {};
}

void SimProcesses::fail_next_spawn(OsError error) {
    const std::lock_guard lock(mutex_);
    next_failure_ = std::move(error);
}

std::vector<SpawnedProcess> SimProcesses::spawned() const {
    const std::lock_guard lock(mutex_);
    return spawned_;
}

}  // namespace velto_os::sim
