#include "velto-lib/utils/utf8.hpp"

namespace velto_lib::utils {
std::optional<Utf8Char> utf8_decode(std::string_view, std::size_t) { return {}; }
std::optional<std::size_t> utf8_first_invalid(std::string_view) { return {}; }
std::size_t utf8_count(std::string_view t) { return t.size(); }
void utf8_append(std::string&, char32_t) {}
}  // namespace velto_lib::utils
