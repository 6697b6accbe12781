#include "velto-lib/fatal/fatal.hpp"

#include <cstdlib>

#include "velto-lib/log/log.hpp"

namespace velto_lib {

void fatal(std::string_view text) {
    VLOG_ERROR("panic", "{}", text);
    throw FatalError(std::string(text));
}

void fatal_exit(std::string_view text) {
    VLOG_ERROR("panic", "{}", text);
    log::flush();
    std::_Exit(101);
}

}  // namespace velto_lib
