/*
 * Tests an application id against a list of patterns, ignoring ASCII case, and succeeds on the
 * first that matches; an absent id or an empty list matches nothing.
 */
#include "velto-engine/input_engine/app_pattern.hpp"

#include "velto-lib/utils/ascii_case.hpp"

namespace velto_engine::input_engine {

using velto_lib::utils::equals_ignore_ascii_case;
using velto_lib::utils::starts_with_ignore_ascii_case;

bool app_pattern_matches(std::span<const std::string> patterns,
                         std::optional<std::string_view> app_id) noexcept {
    if (!app_id) return false;
    for (const std::string& pattern : patterns) {
        const std::string_view p = pattern;
        // Only a trailing "*" is a wildcard; a lone "*" leaves an empty prefix, which every id
        // starts with.
        const bool matches = p.ends_with('*')
                                 ? starts_with_ignore_ascii_case(*app_id, p.substr(0, p.size() - 1))
                                 : equals_ignore_ascii_case(*app_id, p);
        if (matches) return true;
    }
    return false;
}

}  // namespace velto_engine::input_engine
