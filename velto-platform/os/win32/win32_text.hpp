// win32_text.hpp -- UTF-16 texts of the Win32 calls to and from UTF-8, and GetLastError codes as
// OsError with the system's message. Win32 backends only; any thread.
#pragma once

#include <windows.h>

#include <expected>
#include <string>
#include <string_view>

#include "velto-platform/os/os_error.hpp"
#include "velto-platform/os/processes.hpp"

namespace velto_os::win32 {

// The system's message for `code` (FormatMessageW), line ends trimmed.
[[nodiscard]] OsError system_error(DWORD code);
[[nodiscard]] inline OsError last_error() {
    return system_error(GetLastError());
}

// Invalid UTF-8 is an error (ERROR_NO_UNICODE_TRANSLATION).
[[nodiscard]] std::expected<std::wstring, OsError> widen(std::string_view text);

[[nodiscard]] std::string narrow_lossy(std::wstring_view text);
[[nodiscard]] ImagePath narrow_path(std::wstring_view text);

}  // namespace velto_os::win32
