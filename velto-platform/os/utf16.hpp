// utf16.hpp -- UTF-16 to UTF-8 for the texts that the system gives as UTF-16. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velto_os {

// Unpaired surrogates become U+FFFD.
[[nodiscard]] std::string utf16_to_utf8_lossy(std::u16string_view text);

// None when the text holds an unpaired surrogate.
[[nodiscard]] std::optional<std::string> utf16_to_utf8(std::u16string_view text);

// Unpaired surrogates or invalid UTF-8 give none.
[[nodiscard]] std::optional<std::u16string> utf8_to_utf16(std::string_view text);

}  // namespace velto_os
