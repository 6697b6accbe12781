/*
 * Trims by decoding whole characters with utf8_decode, first forward from the start, then backward
 * from the end. Either pass stops at the first character that is not white space or does not
 * decode.
 */
#include "velto-lib/utils/white_space.hpp"

#include <cstddef>

#include "velto-lib/utils/utf8.hpp"

namespace velto_lib::utils {

namespace {

bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

bool is_unicode_white_space(char32_t c) noexcept {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trim_unicode_white_space(std::string_view text) noexcept {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto c = utf8_decode(text, begin);
        if (!c || !is_unicode_white_space(c->code_point)) break;
        begin += c->length;
    }
    std::size_t end = text.size();
    // A text of white space only has begin == end already, so this loop is skipped and the result
    // is empty.
    while (end > begin) {
        // Back up to the first byte of the last character (at most three continuation bytes).
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && is_continuation(text[start])) --start;
        const auto c = utf8_decode(text, start);
        // The character must end exactly at `end`. In "a" C2 A0 80 the decoded C2 A0 stops one
        // byte short, so the stray 80 and the space before it both stay.
        if (!c || start + c->length != end || !is_unicode_white_space(c->code_point)) break;
        end = start;
    }
    // The result points into the caller's text and is valid only as long as that text is.
    return text.substr(begin, end - begin);
}

}  // namespace velto_lib::utils
