// scheme_slug.hpp -- the file-name slug of a 2.x scheme's name. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace velto_engine::scheme_conversion {

// Trimmed; ASCII letters lower-cased, digits kept, everything else "_"; no "_" at either end,
// runs of "_" collapsed; "unnamed" when nothing is left.
[[nodiscard]] std::string scheme_slug(std::string_view name);

}  // namespace velto_engine::scheme_conversion
