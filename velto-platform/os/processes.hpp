// processes.hpp -- the process facility: starting programs. Any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "velto-platform/os/os_error.hpp"

namespace velto_os {

class Processes {
  public:
    virtual ~Processes() = default;

    // Starts `program` with `args`, each reaching the program as one argument exactly as given. A
    // program named without a folder is looked up on the search path; on Windows the system
    // folders come first and the current folder is never searched. Standard input, output and
    // error are inherited; the child is not waited for and its handles are released at once.
    // Success means only that it started.
    [[nodiscard]] virtual std::expected<void, OsError> spawn_detached(
        std::string_view program, const std::vector<std::string>& args) = 0;
};

// The process's backend: win32 in the Windows build, posix natively.
[[nodiscard]] Processes& processes();

}  // namespace velto_os
