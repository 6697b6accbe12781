/*
 * Looks a header up by linear scan, folding only A to Z, so the locale plays no part.
 */
#include <algorithm>

#include "velto-platform/os/http_client.hpp"

namespace velto_os {

std::optional<std::string_view> header_value(const std::vector<HttpHeader>& headers,
                                             std::string_view name) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    for (const auto& header : headers) {
        // The first of duplicate headers wins; the view is valid only while `headers` lives
        // unchanged.
        if (std::ranges::equal(header.name, name, {}, lower, lower)) return header.value;
    }
    return std::nullopt;
}

}  // namespace velto_os
