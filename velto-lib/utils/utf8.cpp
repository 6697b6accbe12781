/*
 * Decodes, validates, counts and encodes UTF-8. utf8_decode holds the rules for well-formed
 * sequences, and utf8_first_invalid relies on it for non-ASCII bytes, so the two agree on what is
 * valid. Counting looks only at byte classes and does not validate.
 */
#include "velto-lib/utils/utf8.hpp"

namespace velto_lib::utils {

namespace {

constexpr bool is_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

}  // namespace

std::optional<Utf8Char> utf8_decode(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return std::nullopt;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[offset + i]); };
    const std::size_t left = text.size() - offset;
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) return Utf8Char{b0, 1};
    // The second byte's range excludes overlong forms, surrogates and values past U+10FFFF
    // (the table of well-formed sequences in the Unicode standard, section 3.9).
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    std::size_t length = 0;
    char32_t cp = 0;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
        // Below A0 the value would be under U+0800, which fits two bytes; after ED, a second byte
        // above 9F would give a surrogate, U+D800 or more.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
        // Below 90 the value would fit three bytes; after F4, a second byte above 8F would pass
        // U+10FFFF.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return std::nullopt;
    }
    // This must precede byte(1), as a character cut off at the end of the text would otherwise be
    // read past its end.
    if (left < length) return std::nullopt;
    if (byte(1) < lo || byte(1) > hi) return std::nullopt;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (byte(1) & 0x3F);
    for (std::size_t i = 2; i < length; ++i) {
        if (!is_continuation(byte(i))) return std::nullopt;
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    return Utf8Char{cp, length};
}

std::optional<std::size_t> utf8_first_invalid(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // Plain ASCII is by far the most common text; skip it eight bytes at a time.
        while (i + 8 <= text.size()) {
            unsigned char any_high = 0;
            for (std::size_t k = 0; k < 8; ++k) any_high |= static_cast<unsigned char>(text[i + k]);
            // `i` stays at the start of this block, and the ASCII bytes before the high one are
            // then stepped over singly.
            if (any_high & 0x80) break;
            i += 8;
        }
        if (i >= text.size()) break;
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const auto c = utf8_decode(text, i);
        // The offset is that of the sequence's first byte, not of the byte that breaks it: "a"
        // followed by E3 80 gives 1.
        if (!c) return i;
        i += c->length;
    }
    return std::nullopt;
}

std::size_t utf8_count(std::string_view text) {
    std::size_t count = 0;
    // The two bytes C3 A9 count as one, since A9 is a continuation byte.
    for (char c : text) count += is_continuation(static_cast<unsigned char>(c)) ? 0 : 1;
    return count;
}

// The value is not checked here: a surrogate would come out as three bytes that utf8_decode
// refuses.
void utf8_append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // U+20AC gives E2, then 82 and AC, the reverse of the decoding steps.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace velto_lib::utils
