// win32_file_replace.cpp -- CreateFileW, WriteFile, FlushFileBuffers, MoveFileExW.
#include <windows.h>

#include <algorithm>
#include <chrono>

#include "velto-platform/os/file_replace.hpp"
#include "velto-platform/os/win32/win32_text.hpp"

namespace velto_os {
namespace {

std::unexpected<FileReplaceError> failed(FileReplaceError::Step step, DWORD code) {
    return std::unexpected(FileReplaceError{step, win32::system_error(code).message});
}

}  // namespace

std::expected<void, FileReplaceError> replace_file_content(const std::filesystem::path& temp,
                                                           const std::filesystem::path& target,
                                                           std::string_view bytes) {
    using Step = FileReplaceError::Step;
    // The new file's access list is inherited from the folder, as the replaced one's usually is.
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failed(Step::write_temp, GetLastError());
    DWORD error = 0;
    while (!bytes.empty() && error == 0) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (WriteFile(file, bytes.data(), piece, &written, nullptr) == 0 || written == 0)
            error = GetLastError() != 0 ? GetLastError() : ERROR_WRITE_FAULT;
        else
            bytes.remove_prefix(written);
    }
    if (error == 0 && FlushFileBuffers(file) == 0) error = GetLastError();
    if (CloseHandle(file) == 0 && error == 0) error = GetLastError();
    if (error != 0) {
        DeleteFileW(temp.c_str());
        return failed(Step::write_temp, error);
    }
    // One call that replaces the target, so it is never absent in between. Windows refuses to
    // replace a file that anyone has open, whatever its sharing (the engine's own reload reads
    // it, as do editors and virus scanners, each for a moment), so such a refusal is tried again
    // for a short while before it counts.
    constexpr auto SHARING_GRACE = std::chrono::milliseconds(1000);
    const auto until = std::chrono::steady_clock::now() + SHARING_GRACE;
    while (MoveFileExW(temp.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        const DWORD code = GetLastError();
        const bool in_use = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ||
                            code == ERROR_LOCK_VIOLATION;
        if (!in_use || std::chrono::steady_clock::now() >= until) return failed(Step::rename, code);
        Sleep(20);
    }
    return {};
}

}  // namespace velto_os
