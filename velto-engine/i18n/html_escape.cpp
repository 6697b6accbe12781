/*
 * Replaces the five characters with meaning in HTML text and quoted attributes and copies the rest
 * byte by byte, which leaves UTF-8 sequences intact.
 */
#include "velto-engine/i18n/html_escape.hpp"

namespace velto_engine::i18n {

std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Each input character is handled once, so references written here are not escaped again, but
    // input that is already escaped would be.
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

}  // namespace velto_engine::i18n
