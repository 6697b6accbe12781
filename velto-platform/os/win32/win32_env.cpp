/*
 * Reads one environment variable as UTF-8 with two calls, the first only for the size; none means
 * either not set or not valid UTF-16.
 */
#include <windows.h>

#include <vector>

#include "velto-platform/os/env.hpp"
#include "velto-platform/os/utf16.hpp"

namespace velto_os {

std::optional<std::string> env_var(std::string_view name) {
    const std::wstring wide(name.begin(), name.end());
    // Clears any stale code, since a size of 0 is told apart below by the last error alone.
    SetLastError(ERROR_SUCCESS);
    DWORD size = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    if (size == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();  // set but empty
    }
    std::vector<wchar_t> buffer(size);
    // The first call counts the terminator, this one leaves it out: for "abc" 4, then 3.
    size = GetEnvironmentVariableW(wide.c_str(), buffer.data(), size);
    const std::u16string_view text(reinterpret_cast<const char16_t*>(buffer.data()), size);
    return utf16_to_utf8(text);
}

}  // namespace velto_os
