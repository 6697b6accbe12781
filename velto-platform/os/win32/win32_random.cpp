/*
 * Fills a byte span with random data from the system's preferred BCrypt generator, splitting it
 * because one call takes its length as a ULONG.
 */
#include <windows.h>

#include <bcrypt.h>

#include <limits>

#include "velto-platform/os/random.hpp"

namespace velto_os {

std::expected<void, OsError> fill_secure_random(std::span<std::byte> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const std::size_t chunk =
            std::min<std::size_t>(out.size() - done, std::numeric_limits<ULONG>::max());
        const NTSTATUS status =
            BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data() + done),
                            static_cast<ULONG>(chunk), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        // Negative NTSTATUS values are errors. Chunks filled before a failure stay written in the
        // span.
        if (status < 0)
            return std::unexpected(OsError("BCryptGenRandom failed", static_cast<long>(status)));
        done += chunk;
    }
    return {};
}

}  // namespace velto_os
