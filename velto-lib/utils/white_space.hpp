// white_space.hpp -- Unicode white space (the White_Space property) in UTF-8 text: trimming and
// testing. Stateless free functions; any thread.
#pragma once

#include <string_view>

namespace velto_lib::utils {

// U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000.
[[nodiscard]] bool is_unicode_white_space(char32_t c) noexcept;

// `text` without the white-space characters at both ends. Bytes that are no valid UTF-8 are
// never white space, so they stay.
[[nodiscard]] std::string_view trim_unicode_white_space(std::string_view text) noexcept;

}  // namespace velto_lib::utils
