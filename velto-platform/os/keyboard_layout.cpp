// keyboard_layout.cpp -- the part of the facility shared by every backend.
#include "velto-platform/os/keyboard_layout.hpp"

namespace velto_os {

// A `result` of 1 does not keep `unit1` from being read after a high surrogate.
std::optional<char32_t> first_char_of_utf16(int result, char16_t unit0, char16_t unit1) noexcept {
    if (result <= 0) return std::nullopt;
    const auto is_high = [](char16_t u) { return u >= 0xD800 && u <= 0xDBFF; };
    const auto is_low = [](char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
    if (is_high(unit0)) {
        if (!is_low(unit1)) return std::nullopt;
        // Each half carries 10 bits: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
        return static_cast<char32_t>(0x10000 + ((unit0 - 0xD800) << 10) + (unit1 - 0xDC00));
    }
    if (is_low(unit0)) return std::nullopt;
    return static_cast<char32_t>(unit0);
}

}  // namespace velto_os
