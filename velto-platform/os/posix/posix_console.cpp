/*
 * Colour needs stderr to be a terminal and TERM to be set, non-empty and not "dumb".
 */
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "velto-platform/os/console.hpp"

namespace velto_os {

bool enable_stderr_colour() {
    if (isatty(STDERR_FILENO) == 0) return false;
    const char* term = std::getenv("TERM");
    return term != nullptr && std::string_view(term) != "dumb" && *term != '\0';
}

}  // namespace velto_os
