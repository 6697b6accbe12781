/*
 * Fills a caller's buffer from the kernel's random generator, looping because getrandom may
 * deliver fewer bytes than asked or be interrupted by a signal.
 */
#include <sys/random.h>

#include <cerrno>
#include <system_error>

#include "velto-platform/os/random.hpp"

namespace velto_os {

// After an error the buffer may be partly filled.
std::expected<void, OsError> fill_secure_random(std::span<std::byte> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(OsError(std::system_category().message(errno), errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace velto_os
