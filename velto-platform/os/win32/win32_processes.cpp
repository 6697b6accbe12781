// win32_processes.cpp -- CreateProcessW. A bare program name is resolved here, not by
// CreateProcessW, whose search tries the current folder before the system folders: this program
// runs elevated, and a planted copy there would run with its rights.
#include <windows.h>

#include <optional>

#include "velto-platform/os/processes.hpp"
#include "velto-platform/os/windows_command_line.hpp"

namespace velto_os {
namespace {

std::string narrow(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(),
                            size, nullptr, nullptr);
    return out;
}

OsError system_error(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 ? std::wstring(buffer, length) : std::wstring();
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    if (text.empty()) text = L"error " + std::to_wstring(code);
    return OsError(narrow(text), static_cast<std::int64_t>(code));
}

std::expected<std::wstring, OsError> widen(std::string_view text) {
    if (text.empty()) return std::wstring();
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0) return std::unexpected(system_error(GetLastError()));
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        out.data(), size);
    return out;
}

bool is_file(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring folder_from(UINT (*get)(LPWSTR, UINT)) {
    wchar_t buffer[MAX_PATH + 1];
    const UINT length = get(buffer, MAX_PATH + 1);
    return length > 0 && length <= MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

// The system folder, the Windows folder, then each folder of PATH.
std::vector<std::wstring> search_folders() {
    std::vector<std::wstring> folders;
    for (auto get : {&GetSystemDirectoryW, &GetWindowsDirectoryW}) {
        std::wstring folder = folder_from(get);
        if (!folder.empty()) folders.push_back(std::move(folder));
    }
    const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (size == 0) return folders;
    std::wstring path(size, L'\0');
    path.resize(GetEnvironmentVariableW(L"PATH", path.data(), size));
    std::size_t begin = 0;
    while (begin <= path.size()) {
        const std::size_t end = std::min(path.find(L';', begin), path.size());
        std::wstring folder = path.substr(begin, end - begin);
        if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"')
            folder = folder.substr(1, folder.size() - 2);
        // An empty entry would mean the current folder.
        if (!folder.empty()) folders.push_back(std::move(folder));
        begin = end + 1;
    }
    return folders;
}

std::expected<std::wstring, OsError> resolve_program(const std::wstring& program) {
    if (program.find_first_of(L"\\/:") != std::wstring::npos) return program;
    std::vector<std::wstring> names{program};
    if (program.find(L'.') == std::wstring::npos) names.insert(names.begin(), program + L".exe");
    for (const std::wstring& folder : search_folders()) {
        const std::wstring prefix =
            folder.back() == L'\\' || folder.back() == L'/' ? folder : folder + L'\\';
        for (const std::wstring& name : names) {
            if (is_file(prefix + name)) return prefix + name;
        }
    }
    return std::unexpected(system_error(ERROR_FILE_NOT_FOUND));
}

// Duplicates of the standard handles that the child may inherit; closed with this object.
class InheritableStdHandles {
  public:
    InheritableStdHandles() {
        const DWORD ids[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
        for (int i = 0; i < 3; ++i) {
            const HANDLE own = GetStdHandle(ids[i]);
            if (own == nullptr || own == INVALID_HANDLE_VALUE) continue;
            HANDLE copy = nullptr;
            if (DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE,
                                DUPLICATE_SAME_ACCESS))
                handles_[i] = copy;
        }
    }
    ~InheritableStdHandles() {
        for (HANDLE h : handles_)
            if (h != nullptr) CloseHandle(h);
    }
    InheritableStdHandles(const InheritableStdHandles&) = delete;
    InheritableStdHandles& operator=(const InheritableStdHandles&) = delete;

    [[nodiscard]] bool any() const {
        return handles_[0] != nullptr || handles_[1] != nullptr || handles_[2] != nullptr;
    }
    [[nodiscard]] HANDLE input() const { return handles_[0]; }
    [[nodiscard]] HANDLE output() const { return handles_[1]; }
    [[nodiscard]] HANDLE error() const { return handles_[2]; }

  private:
    HANDLE handles_[3] = {nullptr, nullptr, nullptr};
};

class Win32Processes final : public Processes {
  public:
    [[nodiscard]] std::expected<void, OsError> spawn_detached(
        std::string_view program, const std::vector<std::string>& args) override {
        auto line = windows_command_line(program, args);
        if (!line) return std::unexpected(std::move(line.error()));
        auto wide_line = widen(*line);
        if (!wide_line) return std::unexpected(std::move(wide_line.error()));
        auto wide_program = widen(program);
        if (!wide_program) return std::unexpected(std::move(wide_program.error()));
        auto application = resolve_program(*wide_program);
        if (!application) return std::unexpected(std::move(application.error()));

        const InheritableStdHandles std_handles;
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        if (std_handles.any()) {
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdInput = std_handles.input();
            startup.hStdOutput = std_handles.output();
            startup.hStdError = std_handles.error();
        }
        PROCESS_INFORMATION info{};
        // CreateProcessW may write into the command line buffer.
        std::wstring buffer = std::move(*wide_line);
        if (!CreateProcessW(application->c_str(), buffer.data(), nullptr, nullptr,
                            std_handles.any() ? TRUE : FALSE, 0, nullptr, nullptr, &startup, &info))
            return std::unexpected(system_error(GetLastError()));
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        return {};
    }
};

}  // namespace

Processes& processes() {
    static Win32Processes instance;
    return instance;
}

}  // namespace velto_os
