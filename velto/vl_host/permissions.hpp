// permissions.hpp -- the page commands of the host and the check every backend makes before the
// command handler sees a call. Pure; any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "velto/vl_host/access_list.hpp"

namespace velto::vl_host {

inline constexpr std::array<std::string_view, 7> PAGE_COMMANDS = {"socket_request",
                                                                  "frontend_log",
                                                                  "get_window_init_data",
                                                                  "show_window_no_activate",
                                                                  "hide_window_no_activate",
                                                                  "hud_set_size_no_flash",
                                                                  "reveal_path_in_file_manager"};

// The shell's operations on a page's window, as the pages name them, and the window operation of
// the access list that grants each.
struct WindowCommandName {
    std::string_view command;
    std::string_view operation;
};
inline constexpr std::array<WindowCommandName, 12> WINDOW_COMMANDS = {{
    {"set_window_closable", "set_closable"},
    {"set_window_minimizable", "set_minimizable"},
    {"close_window", "close"},
    {"window_scale_factor", "scale_factor"},
    {"window_inner_size", "inner_size"},
    {"window_outer_position", "outer_position"},
    {"set_window_size", "set_size"},
    {"set_window_position", "set_position"},
    {"set_window_ignore_cursor_events", "set_ignore_cursor_events"},
    {"set_window_always_on_top", "set_always_on_top"},
    {"window_current_monitor", "current_monitor"},
    {"window_available_monitors", "available_monitors"},
}};

// The shell's own call that opens an outside link in the system browser.
inline constexpr std::string_view SHELL_OPEN_COMMAND = "shell_open";
// The bridge's own call by which a page, mounted and listening, takes its window's events.
inline constexpr std::string_view PAGE_READY_COMMAND = "page_ready";

// The access-list key of a command as pages name it.
[[nodiscard]] std::string command_key(std::string_view command);

// True when a window labelled `label` may call `command` from a page of `page`'s kind.
[[nodiscard]] bool command_allowed(std::string_view label, std::string_view command,
                                   const PageKind& page = {});

[[nodiscard]] std::string refused_text(std::string_view command);

}  // namespace velto::vl_host
