// ascii_case.hpp -- comparing and lower-casing texts with regard to ASCII letters only: program
// names, log levels and 2.x names are matched without letter case, while every other byte (UTF-8
// included) must be equal. Any thread; pure and allocation-free apart from `ascii_lowercase`.
#pragma once

#include <string>
#include <string_view>

namespace velto_lib::utils {

[[nodiscard]] constexpr char ascii_lower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Byte for byte, ASCII letters without regard to case; other bytes exactly.
[[nodiscard]] bool equals_ignore_ascii_case(std::string_view a, std::string_view b) noexcept;
[[nodiscard]] bool starts_with_ignore_ascii_case(std::string_view text,
                                                 std::string_view prefix) noexcept;

// `text` with its ASCII letters lower-cased.
[[nodiscard]] std::string ascii_lowercase(std::string_view text);

}  // namespace velto_lib::utils
