#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#include "velto-platform/os/file_association.hpp"
#include "velto-platform/os/win32/win32_text.hpp"

namespace velto_os {
namespace {

// ERROR_SUCCESS, or the code of the shell's failure to start the verb.
DWORD run_verb(const wchar_t* verb, const std::wstring& file) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = verb;
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&info) ? ERROR_SUCCESS : GetLastError();
}

}  // namespace

std::expected<void, OsError> open_file_for_editing(const std::filesystem::path& path) {
    // Some shell handlers need COM on the calling thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::wstring file = path.wstring();
    DWORD code = run_verb(L"edit", file);
    if (code == ERROR_NO_ASSOCIATION) code = run_verb(L"open", file);
    if (SUCCEEDED(com)) CoUninitialize();
    if (code != ERROR_SUCCESS) return std::unexpected(win32::system_error(code));
    return {};
}

}  // namespace velto_os
