/*
 * Writes a digest as 64 hexadecimal digits, high half of each byte first, so a leading 0x0a gives
 * "0a".
 */
#include "velto-platform/os/sha256.hpp"

namespace velto_os {

std::string lower_hex(const Sha256::Digest& digest) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (const std::uint8_t byte : digest) {
        text.push_back(DIGITS[byte >> 4]);
        text.push_back(DIGITS[byte & 0x0f]);
    }
    return text;
}

}  // namespace velto_os
