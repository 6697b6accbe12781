/*
 * Shortens a text by stepping over it one decoded UTF-8 character at a time and copying the bytes
 * passed.
 */
#include "velto/utils/log_text.hpp"

#include "velto-lib/utils/utf8.hpp"

namespace velto::utils {

std::string cut_chars(std::string_view text, std::size_t count) {
    std::size_t offset = 0;
    for (std::size_t n = 0; n < count && offset < text.size(); ++n) {
        auto c = velto_lib::utils::utf8_decode(text, offset);
        // A byte that does not decode counts as one character, so the loop still moves on. With
        // "é1" and a count of 1, the offset ends at 2.
        offset += c ? c->length : 1;
    }
    return std::string(text.substr(0, offset));
}

}  // namespace velto::utils
