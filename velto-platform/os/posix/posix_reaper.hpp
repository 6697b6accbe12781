// posix_reaper.hpp -- for the children the posix backends start: only the standard streams are
// passed on, and a detached thread waits for each, so none stays a zombie. Any thread.
#pragma once

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

namespace velto_os::posix {

// Spawn file actions that close every descriptor above the standard streams in the child. An
// inherited listening socket would keep answering connections after this process has ended (a
// started UI program would take the engine for alive), and would keep the port from being bound.
class StandardStreamsOnly {
  public:
    StandardStreamsOnly() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    }
    ~StandardStreamsOnly() { posix_spawn_file_actions_destroy(&actions_); }
    StandardStreamsOnly(const StandardStreamsOnly&) = delete;
    StandardStreamsOnly& operator=(const StandardStreamsOnly&) = delete;
    [[nodiscard]] const posix_spawn_file_actions_t* get() const { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_{};
};

inline void reap_detached(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // Without a waiter the child stays a zombie until we exit; it has started all the same.
    }
}

}  // namespace velto_os::posix
