/*
 * Writes "title: text" and a newline to stderr; the explicit lengths allow views without a
 * terminating null.
 */
#include <cstdio>

#include "velto-platform/os/error_notice.hpp"

namespace velto_os {

void show_error_notice(std::string_view title, std::string_view text) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(title.size()), title.data(),
                 static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

}  // namespace velto_os
