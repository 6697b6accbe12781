/*
 * Lets one process at a time hold a name, through an exclusive flock on a file in the temporary
 * folder. The open descriptor is the claim: it is kept until release or process end, when the
 * kernel drops the lock, so a crash leaves no stale claim. The file itself stays behind, and its
 * existence alone means nothing.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "velto-platform/os/single_instance.hpp"

namespace velto_os {
namespace {

std::mutex claim_mutex;
int claim_fd = -1;  // guarded by claim_mutex

}  // namespace

std::expected<InstanceClaim, OsError> claim_single_instance(std::string_view name) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) return std::unexpected(OsError(ec.message(), ec.value()));
    const std::filesystem::path file = folder / (std::string(name) + ".lock");
    // O_CLOEXEC: a program the engine starts must not keep the claim alive after the engine.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(OsError(std::strerror(errno), errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, as close may change errno.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return InstanceClaim::already_running;
        return std::unexpected(OsError(std::strerror(error), error));
    }
    const std::lock_guard lock(claim_mutex);
    // Closing the older descriptor gives up an earlier claim, such as one under another name.
    if (claim_fd >= 0) ::close(claim_fd);
    claim_fd = fd;
    return InstanceClaim::first;
}

void release_single_instance() {
    const std::lock_guard lock(claim_mutex);
    if (claim_fd < 0) return;
    ::close(claim_fd);
    claim_fd = -1;
}

}  // namespace velto_os
