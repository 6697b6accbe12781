// sim_processes.hpp -- a process facility that starts nothing: it records each start it is asked
// for, and can be told to refuse the next one. Any thread.
#pragma once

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

class SimProcesses final : public Processes {
  public:
    [[nodiscard]] std::expected<void, OsError> spawn_detached(
        std::string_view program, const std::vector<std::string>& args) override;

    // The next start fails with `error` and is not recorded.
    void fail_next_spawn(OsError error);

    // Every start so far, oldest first.
    [[nodiscard]] std::vector<SpawnedProcess> spawned() const;

  private:
    mutable std::mutex mutex_;  // guards both fields
    std::vector<SpawnedProcess> spawned_;
    std::optional<OsError> next_failure_;
};

}  // namespace velto_os::sim
