/*
 * Maps the name a page calls to its access-list key, then checks that key against the window's
 * label and page kind.
 */
#include "velto/vl_host/permissions.hpp"

#include <fmt/format.h>

namespace velto::vl_host {

std::string command_key(std::string_view command) {
    if (command == SHELL_OPEN_COMMAND) return plugin_command_key("shell", "open");
    for (const WindowCommandName& w : WINDOW_COMMANDS)
        if (w.command == command) return plugin_command_key("window", w.operation);
    // Other names are their own key: "frontend_log" stays as it is.
    return std::string(command);
}

bool command_allowed(std::string_view label, std::string_view command, const PageKind& page) {
    // Built once, on the first call; the language makes that initialization thread-safe.
    static const AccessList list = build_access_list();
    return access_allowed(list, command_key(command), label, page);
}

std::string refused_text(std::string_view command) {
    return fmt::format("Command {} not allowed by ACL", command_key(command));
}

}  // namespace velto::vl_host
