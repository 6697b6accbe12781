// alphanumeric.hpp -- whether a code point is a letter or a number (general categories L*, Nd,
// Nl, No), as the JSON-with-comments reader's word rules need. Any thread.
#pragma once

namespace velto_lib::json::detail {

[[nodiscard]] bool is_alphanumeric(char32_t code_point) noexcept;

}  // namespace velto_lib::json::detail
