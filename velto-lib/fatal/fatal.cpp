/*
 * Reports the text through the panic hook first, then either throws or ends the process.
 */
#include "velto-lib/fatal/fatal.hpp"

#include <cstdlib>

#include "velto-lib/fatal/panic_hook.hpp"
#include "velto-lib/log/log.hpp"

namespace velto_lib {

void fatal(std::string_view text, std::source_location where) {
    report_panic(panic_location(where), text);
    throw FatalError(std::string(text));
}

void fatal_exit(std::string_view text, std::source_location where) {
    report_panic(panic_location(where), text);
    // std::_Exit skips destructors and atexit handlers, so the log is flushed explicitly first.
    log::flush();
    std::_Exit(101);
}

}  // namespace velto_lib
