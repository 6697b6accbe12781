/*
 * Natively the process counts as elevated already and a request to elevate fails with code 0,
 * while the program's own path is read from the /proc/self/exe link.
 */
#include <cerrno>
#include <cstring>

#include "velto-platform/os/elevation.hpp"

namespace velto_os {

bool is_elevated() {
    return true;  // the simulated desktop has no lesser rights to leave
}

std::expected<std::intptr_t, OsError> start_elevated(const std::filesystem::path&) {
    return std::unexpected(OsError("elevation is not available on this system"));
}

std::expected<std::filesystem::path, OsError> current_exe_path() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(OsError(ec.message(), ec.value()));
    return path;
}

}  // namespace velto_os
