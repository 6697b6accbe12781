/*
 * Works byte by byte through ascii_lower, so results do not depend on the C locale and bytes of
 * multi-byte characters pass unchanged.
 */
#include "velto-lib/utils/ascii_case.hpp"

namespace velto_lib::utils {

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) noexcept {
    // Equal sizes keep b[i] in range below.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

bool starts_with_ignore_ascii_case(std::string_view text, std::string_view prefix) noexcept {
    // The size test comes first so that the cut piece has exactly the prefix's length; an empty
    // prefix matches any text.
    return text.size() >= prefix.size() &&
           equals_ignore_ascii_case(text.substr(0, prefix.size()), prefix);
}

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

}  // namespace velto_lib::utils
