/*
 * Writes secure random bytes as hexadecimal text, the high half of each byte first, so 0x3f gives
 * "3f". When the generator fails, its error is passed on without any text.
 */
#include <vector>

#include "velto-platform/os/random.hpp"

namespace velto_os {

std::expected<std::string, OsError> random_hex(std::size_t bytes) {
    std::vector<std::byte> raw(bytes);
    if (auto filled = fill_secure_random(raw); !filled) return std::unexpected(filled.error());
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes * 2);
    for (const std::byte b : raw) {
        text.push_back(DIGITS[std::to_integer<unsigned>(b) >> 4]);
        text.push_back(DIGITS[std::to_integer<unsigned>(b) & 0x0f]);
    }
    return text;
}

}  // namespace velto_os
