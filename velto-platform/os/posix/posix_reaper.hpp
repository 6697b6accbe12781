// posix_reaper.hpp -- waits for a started child on a detached thread, so none stays a zombie.
// Posix backends only; any thread.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

namespace velto_os::posix {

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
