/*
 * Decodes base64 text to bytes, group by group: four characters are packed into 24 bits, which
 * give up to three bytes. The length is checked first, and padding is counted from the last two
 * characters alone, so an "=" further forward fails in sextet() like a foreign character. Empty
 * text gives an empty string.
 */
#include "velto-lib/http/base64.hpp"

#include <fmt/format.h>

namespace velto_lib::http {
namespace {

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::expected<std::string, Error> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::unexpected(Error(fmt::format("invalid base64 length {}", text.size())));
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') ++padding;
    if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const std::size_t at = i + j;
            const bool pad = at >= text.size() - padding;
            const int value = pad ? 0 : sextet(text[at]);
            if (value < 0 || (pad && text[at] != '='))
                return std::unexpected(Error(fmt::format("invalid base64 at offset {}", at)));
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        // For "QQ==" padding is 2, so one byte is kept: 16 << 18 | 16 << 12 is 0x410000, whose top
        // byte is "A".
        const std::size_t bytes = i + 4 == text.size() ? 3 - padding : 3;
        for (std::size_t b = 0; b < bytes; ++b)
            out += static_cast<char>((group >> (16 - 8 * b)) & 0xff);
    }
    return out;
}

}  // namespace velto_lib::http
