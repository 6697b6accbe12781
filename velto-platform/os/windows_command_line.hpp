// windows_command_line.hpp -- writing a Windows command line that CommandLineToArgvW and the C
// runtime split back into exactly the given arguments. Pure; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "velto-platform/os/os_error.hpp"

namespace velto_os {

// How the arguments of a program started for the user stand on its command line.
enum class ArgumentForm : std::uint8_t {
    quoted,    // each as `quote_windows_argument` writes it: the program splits its line with
               // CommandLineToArgvW or the C runtime
    verbatim,  // each as given: cmd.exe reads the text after "/S /C" itself, as the user typed it
};

// One argument as it must stand on a command line: unchanged when it holds no blank, tab, line
// break or double quote and is not empty, else in double quotes with the quotes and the
// backslashes before them escaped.
[[nodiscard]] std::string quote_windows_argument(std::string_view argument);

// The program name, then each argument quoted, separated by one blank. The program name follows
// the rules of the first argument (quotes only group, backslashes stay as they are), so it may not
// hold a double quote; no part may hold a NUL character or the line would end early.
[[nodiscard]] std::expected<std::string, OsError> windows_command_line(
    std::string_view program, const std::vector<std::string>& args);

// The command line of a program started for the desktop user: the program always in double
// quotes, then each argument in `form`, separated by one blank. The same parts are refused.
[[nodiscard]] std::expected<std::string, OsError> quoted_program_command_line(
    std::string_view program, const std::vector<std::string>& args,
    ArgumentForm form = ArgumentForm::quoted);

// The arguments that make cmd.exe run `command` exactly as written: "/S /C" and the command in
// one pair of quotes, which cmd strips before it reads the rest with its own rules (its quotes,
// "&", "^" and "%"). For the `verbatim` form.
[[nodiscard]] std::vector<std::string> cmd_run_arguments(std::string_view command);

}  // namespace velto_os
