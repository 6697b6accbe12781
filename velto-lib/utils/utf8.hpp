// utf8.hpp -- UTF-8 validation, decoding, encoding and counting (the White_Space set is in
// white_space.hpp). Any thread; stateless free functions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velto_lib::utils {

struct Utf8Char {
    char32_t code_point = 0;
    std::size_t length = 0;  // bytes taken, 1 to 4
};

// The code point that begins at byte `offset`, or none when the bytes there are no well-formed
// UTF-8 (overlong forms, surrogates and values above U+10FFFF are ill-formed) or `offset` is at
// or past the end.
[[nodiscard]] std::optional<Utf8Char> utf8_decode(std::string_view text, std::size_t offset = 0);

// Byte offset of the first ill-formed sequence, or none when the whole text is UTF-8.
[[nodiscard]] std::optional<std::size_t> utf8_first_invalid(std::string_view text);

[[nodiscard]] inline bool utf8_valid(std::string_view text) {
    return !utf8_first_invalid(text).has_value();
}

// Number of code points: the bytes that begin a sequence (in ill-formed text, every byte that
// is not a continuation byte counts once).
[[nodiscard]] std::size_t utf8_count(std::string_view text);

// Appends `code_point` encoded as UTF-8 (callers pass scalar values only, never surrogates).
void utf8_append(std::string& out, char32_t code_point);

}  // namespace velto_lib::utils
