#include <windows.h>

#include "velto-platform/os/utf16.hpp"
#include "velto-platform/os/windows_command_line.hpp"
#include "velto/vl_host/file_manager.hpp"

namespace velto::vl_host {

namespace {
std::string last_error_text() {
    const DWORD code = GetLastError();
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = n ? velto_os::utf16_to_utf8_lossy(std::u16string_view(
                               reinterpret_cast<const char16_t*>(buffer), n))
                         : std::string("error ") + std::to_string(code);
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}
}  // namespace

std::expected<Revealed, std::string> reveal_in_file_manager(std::string_view path) {
    Revealed r{.pid = 0, .program = "explorer.exe", .argument = "/select," + std::string(path)};
    auto text = velto_os::windows_command_line(r.program, {r.argument});
    if (!text) return std::unexpected(text.error().message);
    auto line = velto_os::utf8_to_utf16(*text);
    if (!line) return std::unexpected(std::string("the path is not valid Unicode"));
    std::wstring command(line->begin(), line->end());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return std::unexpected(last_error_text());
    r.pid = pi.dwProcessId;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return r;
}

}  // namespace velto::vl_host
