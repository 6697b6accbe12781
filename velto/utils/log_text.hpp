// log_text.hpp -- shortening texts for log lines. Stateless; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velto::utils {

// How much of a request's text the log lines show.
inline constexpr std::size_t LOGGED_CHARS = 200;

// The first `count` characters (Unicode scalar values, not bytes) of `text`.
[[nodiscard]] std::string cut_chars(std::string_view text, std::size_t count = LOGGED_CHARS);

}  // namespace velto::utils
