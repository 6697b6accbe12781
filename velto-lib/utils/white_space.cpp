#include "velto-lib/utils/white_space.hpp"

#include <cstddef>

namespace velto_lib::utils {

namespace {

// Every White_Space character is at most three bytes long in UTF-8, so the decoders below only
// need to recognise the one-, two- and three-byte forms; anything else is "not white space".
constexpr std::size_t NOT_SPACE = 0;

// Length in bytes of the white-space character that starts at `i`, or NOT_SPACE.
std::size_t space_at(std::string_view s, std::size_t i) noexcept {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return is_unicode_white_space(b0) ? 1 : NOT_SPACE;
    if ((b0 & 0xE0) == 0xC0 && i + 1 < s.size()) {
        const auto b1 = static_cast<unsigned char>(s[i + 1]);
        if ((b1 & 0xC0) != 0x80) return NOT_SPACE;
        const char32_t c = (char32_t(b0 & 0x1F) << 6) | (b1 & 0x3F);
        return c >= 0x80 && is_unicode_white_space(c) ? 2 : NOT_SPACE;
    }
    if ((b0 & 0xF0) == 0xE0 && i + 2 < s.size()) {
        const auto b1 = static_cast<unsigned char>(s[i + 1]);
        const auto b2 = static_cast<unsigned char>(s[i + 2]);
        if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return NOT_SPACE;
        const char32_t c = (char32_t(b0 & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | (b2 & 0x3F);
        return c >= 0x800 && is_unicode_white_space(c) ? 3 : NOT_SPACE;
    }
    return NOT_SPACE;
}

// Length of the white-space character that ends just before `end`, or NOT_SPACE.
std::size_t space_before(std::string_view s, std::size_t end) noexcept {
    for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
        const std::size_t start = end - len;
        const auto b = static_cast<unsigned char>(s[start]);
        if ((b & 0xC0) == 0x80) continue;  // a continuation byte: the character starts earlier
        return space_at(s, start) == len ? len : NOT_SPACE;
    }
    return NOT_SPACE;
}

}  // namespace

bool is_unicode_white_space(char32_t c) noexcept {
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trim_unicode_white_space(std::string_view text) noexcept {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t len = space_at(text, begin);
        if (len == NOT_SPACE) break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t len = space_before(text, end);
        if (len == NOT_SPACE) break;
        end -= len;
    }
    return text.substr(begin, end - begin);
}

}  // namespace velto_lib::utils
