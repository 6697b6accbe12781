/*
 * Raises the flag before the windows are touched, so whatever cleanup triggers already reads as a
 * programmatic exit.
 */
#include "velto/request_handler/app_exit.hpp"

#include <cstdlib>

#include "velto-lib/log/log.hpp"

namespace velto::request_handler {

void AppExit::exit_app() {
    flag_.store(true);
    host_.cleanup_before_exit();
    if (host_.request_exit(0)) return;
    VLOG_ERROR("velto::request_handler::common", "failed to request the event loop to exit");
    host_.cleanup_before_exit();
    // std::_Exit runs no destructors or atexit handlers, so buffered log lines are written out
    // first.
    velto_lib::log::flush();
    std::_Exit(0);
}

}  // namespace velto::request_handler
