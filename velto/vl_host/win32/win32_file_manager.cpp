/*
 * Starts Explorer with the path selected and reports the process id, program and argument used.
 * The command line is built in UTF-8, then converted to UTF-16, and a failure in either step
 * returns before any process is started.
 */
#include <windows.h>

#include "velto-platform/os/utf16.hpp"
#include "velto-platform/os/win32/win32_text.hpp"
#include "velto-platform/os/windows_command_line.hpp"
#include "velto/vl_host/file_manager.hpp"

namespace velto::vl_host {

std::expected<Revealed, std::string> reveal_in_file_manager(std::string_view path) {
    Revealed r{.pid = 0, .program = "explorer.exe", .argument = "/select," + std::string(path)};
    auto text = velto_os::windows_command_line(r.program, {r.argument});
    if (!text) return std::unexpected(text.error().message);
    auto line = velto_os::utf8_to_utf16(*text);
    if (!line) return std::unexpected(std::string("the path is not valid Unicode"));
    // CreateProcessW may write into its command line, so it gets a mutable buffer.
    std::wstring command(line->begin(), line->end());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return std::unexpected(velto_os::win32::last_error().message);
    r.pid = pi.dwProcessId;
    // Closing both handles leaves Explorer running; keeping them would leak two per call.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return r;
}

}  // namespace velto::vl_host
