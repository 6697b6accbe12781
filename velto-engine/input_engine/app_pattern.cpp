#include "velto-engine/input_engine/app_pattern.hpp"

namespace velto_engine::input_engine {
namespace {

constexpr char ascii_lower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

bool starts_with_ignore_ascii_case(std::string_view text, std::string_view prefix) noexcept {
    return text.size() >= prefix.size() &&
           equals_ignore_ascii_case(text.substr(0, prefix.size()), prefix);
}

bool app_pattern_matches(std::span<const std::string> patterns,
                         std::optional<std::string_view> app_id) noexcept {
    if (!app_id) return false;
    for (const std::string& pattern : patterns) {
        const std::string_view p = pattern;
        const bool matches = p.ends_with('*')
                                 ? starts_with_ignore_ascii_case(*app_id, p.substr(0, p.size() - 1))
                                 : equals_ignore_ascii_case(*app_id, p);
        if (matches) return true;
    }
    return false;
}

}  // namespace velto_engine::input_engine
