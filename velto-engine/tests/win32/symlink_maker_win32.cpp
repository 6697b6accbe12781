// CreateSymbolicLinkW; Wine 8 answers it without making a link, so there the link is made on
// the Unix side with ln, which Wine then follows like Windows follows its own links.
#include <windows.h>

#include <string>
#include <system_error>

#include "velto-engine/tests/symlink_maker.hpp"

namespace velto_engine::test {
namespace {

bool opens(const std::filesystem::path& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

using UnixFileName = char*(__cdecl*)(const wchar_t*);

bool unix_symlink(const std::filesystem::path& link, const std::filesystem::path& target) {
    const auto unix_name = reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unix_name == nullptr) return false;
    char* unix_link = unix_name(link.c_str());
    char* unix_target = unix_name(target.c_str());
    if (unix_link == nullptr || unix_target == nullptr) return false;
    // Wine splits the command line the Windows way: double quotes, not single ones.
    std::wstring command = L"/bin/ln -sfn \"" + std::filesystem::path(unix_target).wstring() +
                           L"\" \"" + std::filesystem::path(unix_link).wstring() + L"\"";
    HeapFree(GetProcessHeap(), 0, unix_link);
    HeapFree(GetProcessHeap(), 0, unix_target);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(L"Z:\\bin\\ln", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &process) == 0)
        return false;
    WaitForSingleObject(process.hProcess, 10'000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

}  // namespace

bool make_symlink(const std::filesystem::path& link, const std::filesystem::path& target) {
    const auto temp = link.parent_path() / (link.filename().wstring() + L".link-tmp");
    DeleteFileW(temp.c_str());
    if (CreateSymbolicLinkW(temp.c_str(), target.c_str(),
                            SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0 &&
        opens(temp)) {
        return MoveFileExW(temp.c_str(), link.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    }
    DeleteFileW(temp.c_str());
    if (!unix_symlink(link, target)) return false;
    // Wine may signal the handle of a Unix program before that program has ended.
    for (int tries = 0; tries < 500; ++tries) {
        if (opens(link)) return true;
        Sleep(20);
    }
    return false;
}

}  // namespace velto_engine::test
