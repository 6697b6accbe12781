// win32_program_launch.cpp -- CreateProcessW with a UTF-16 environment block: this process's
// variables with the added ones in place.
#include <windows.h>

#include <cwctype>

#include "velto-platform/os/program_launch.hpp"
#include "velto-platform/os/win32/win32_text.hpp"

namespace velto_os {

namespace {
// Windows compares variable names without regard to case.
bool same_name(std::wstring_view entry, std::wstring_view name) {
    // The length check comes first so that the index stays in range. For the name Path, PATH=C:\x
    // matches, while PATHEXT=.EXE fails because its fifth character is not an equals sign.
    if (entry.size() <= name.size() || entry[name.size()] != L'=') return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (std::towupper(entry[i]) != std::towupper(name[i])) return false;
    return true;
}
}  // namespace

std::expected<void, OsError> start_program_with_environment(std::string_view path,
                                                            const EnvironmentAdditions& added) {
    if (path.empty() || path.find('"') != std::string_view::npos)
        return std::unexpected(win32::system_error(ERROR_INVALID_NAME));
    auto application = win32::widen(path);
    if (!application) return std::unexpected(std::move(application.error()));

    std::vector<std::pair<std::wstring, std::wstring>> wide;
    for (const auto& [name, value] : added) {
        auto n = win32::widen(name);
        auto v = win32::widen(value);
        // An equals sign or a zero in the name would shift where the name ends in the block. The
        // view's explicit length keeps the zero as part of the searched set.
        if (!n || !v || n->empty() ||
            n->find_first_of(std::wstring_view(L"=\0", 2)) != std::wstring::npos)
            return std::unexpected(win32::system_error(ERROR_INVALID_PARAMETER));
        wide.emplace_back(std::move(*n), std::move(*v));
    }
    std::wstring block;
    if (wchar_t* own = GetEnvironmentStringsW()) {
        // The system's block is a run of zero-terminated strings closed by an empty one. Entries
        // whose name is being added are left out, so the new value replaces the old.
        for (const wchar_t* e = own; *e; e += std::wcslen(e) + 1) {
            const std::wstring_view entry(e);
            bool replaced = false;
            for (const auto& [name, value] : wide) replaced = replaced || same_name(entry, name);
            if (!replaced) block.append(entry).push_back(L'\0');
        }
        FreeEnvironmentStringsW(own);
    }
    for (const auto& [name, value] : wide) block.append(name + L"=" + value).push_back(L'\0');
    // This extra zero is the empty string that marks the block's end.
    block.push_back(L'\0');

    std::wstring line = L"\"" + *application + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    // The flag tells Windows that the block is UTF-16; without it the bytes would be read as ANSI
    // text.
    if (!CreateProcessW(application->c_str(), line.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &startup, &info))
        return std::unexpected(win32::last_error());
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return {};
}

}  // namespace velto_os
