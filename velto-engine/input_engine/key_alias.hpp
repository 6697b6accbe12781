// key_alias.hpp -- the canonical names of the twelve modifier aliases ("cmd" -> "super",
// "opt_left" -> "alt_left"). Any thread; allocation-free, usable on the key path.
#pragma once

#include <string_view>

namespace velto_engine::input_engine {

// The alias's canonical name, or `name` itself. Exact and case-sensitive. The result points into
// a static table or into `name`.
[[nodiscard]] std::string_view resolve_key_alias(std::string_view name) noexcept;

}  // namespace velto_engine::input_engine
