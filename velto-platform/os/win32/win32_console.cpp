#include <windows.h>

#include "velto-platform/os/console.hpp"

namespace velto_os {

bool enable_stderr_colour() {
    const HANDLE stream = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode fails for a file or pipe; older consoles refuse the escape-sequence mode.
    if (stream == nullptr || stream == INVALID_HANDLE_VALUE || !GetConsoleMode(stream, &mode))
        return false;
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           SetConsoleMode(stream, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace velto_os
