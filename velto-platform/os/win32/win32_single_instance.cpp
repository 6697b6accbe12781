/*
 * Lets one process at a time claim a name, using a named mutex whose existence, not its ownership,
 * is the signal. The claim lasts until release_single_instance or process exit closes the handle.
 */
#include <windows.h>

#include <mutex>
#include <string>

#include "velto-platform/os/single_instance.hpp"
#include "velto-platform/os/win32/win32_text.hpp"

namespace velto_os {
namespace {

std::mutex claim_mutex;
HANDLE claim = nullptr;  // guarded by claim_mutex; kept open for the life of the process

}  // namespace

std::expected<InstanceClaim, OsError> claim_single_instance(std::string_view name) {
    auto wide = win32::widen("Global\\" + std::string(name));
    if (!wide) return std::unexpected(wide.error());
    HANDLE handle = CreateMutexW(nullptr, FALSE, wide->c_str());
    if (handle == nullptr) return std::unexpected(win32::last_error());
    // CreateMutexW succeeds even if the name exists, and tells so through GetLastError, which must
    // be read before another call changes it.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(handle);
        return InstanceClaim::already_running;
    }
    const std::lock_guard lock(claim_mutex);
    // Reached when this process claims a second, different name; the earlier claim is dropped.
    if (claim != nullptr) CloseHandle(claim);
    claim = handle;
    return InstanceClaim::first;
}

void release_single_instance() {
    const std::lock_guard lock(claim_mutex);
    if (claim == nullptr) return;
    CloseHandle(claim);
    claim = nullptr;
}

}  // namespace velto_os
