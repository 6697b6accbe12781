// permissions.hpp -- which windows may call which page commands, and the pages the host serves.
// Every backend checks a call here before the command handler sees it. Pure; any thread.
#pragma once

#include <array>
#include <string_view>

namespace velto::vl_host {

inline constexpr std::array<std::string_view, 7> PAGE_COMMANDS = {
    "socket_request",          "frontend_log",           "get_window_init_data",
    "show_window_no_activate", "hide_window_no_activate", "hud_set_size_no_flash",
    "reveal_path_in_file_manager"};

// The shell's own call that opens an outside link in the system browser.
inline constexpr std::string_view SHELL_OPEN_COMMAND = "shell_open";

// True when a window labelled `label` may call `command`.
[[nodiscard]] bool command_allowed(std::string_view label, std::string_view command);

}  // namespace velto::vl_host
