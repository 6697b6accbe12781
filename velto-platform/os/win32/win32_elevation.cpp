/*
 * Tells whether the process has administrator rights, finds its own executable and starts a
 * program through the elevation prompt.
 */
#include <windows.h>
// after windows.h, which they need
#include <shellapi.h>
#include <shlobj.h>

#include <vector>

#include "velto-platform/os/elevation.hpp"
#include "velto-platform/os/win32/win32_text.hpp"

namespace velto_os {

bool is_elevated() {
    return IsUserAnAdmin() != FALSE;
}

std::expected<std::intptr_t, OsError> start_elevated(const std::filesystem::path& program) {
    const HINSTANCE result =
        ShellExecuteW(nullptr, L"runas", program.c_str(), nullptr, nullptr, SW_SHOWDEFAULT);
    // ShellExecuteW's result is no real handle: above 32 means started, 32 or less is an error
    // code, so the caller has to compare it.
    return reinterpret_cast<std::intptr_t>(result);
}

std::expected<std::filesystem::path, OsError> current_exe_path() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::unexpected(win32::last_error());
        // A result equal to the buffer size means the path was cut, so the buffer doubles from 260
        // until the path fits or the size has reached 32768 characters.
        if (length < buffer.size())
            return std::filesystem::path(std::wstring(buffer.data(), length));
        if (buffer.size() >= 32768)
            return std::unexpected(win32::system_error(ERROR_INSUFFICIENT_BUFFER));
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace velto_os
