// scheme_slug.cpp -- scheme_slug.
#include "velto-engine/scheme_conversion/scheme_slug.hpp"

#include "velto-lib/utils/ascii_case.hpp"

namespace velto_engine::scheme_conversion {

std::string scheme_slug(std::string_view name) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!name.empty() && blank(name.front())) name.remove_prefix(1);
    while (!name.empty() && blank(name.back())) name.remove_suffix(1);
    std::string slug;
    // "Vim (Mac)" gives "vim_mac": the space adds "_", "(" is skipped because one is already
    // there, and the "_" from ")" is removed after the loop.
    for (const char c : name) {
        char mapped = '_';
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            mapped = velto_lib::utils::ascii_lower(c);
        // Bytes of a non-ASCII character each become "_"; the runs collapse below.
        if (mapped == '_' && (slug.empty() || slug.back() == '_')) continue;
        slug += mapped;
    }
    // Runs are already collapsed, so at most one "_" can be left at the end.
    if (!slug.empty() && slug.back() == '_') slug.pop_back();
    // A name of symbols or non-ASCII characters alone ends up here empty.
    return slug.empty() ? "unnamed" : slug;
}

}  // namespace velto_engine::scheme_conversion
