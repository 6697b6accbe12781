// env.hpp -- the process environment's variables as UTF-8 texts. Any thread (reads only).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velto_os {

// The value of the variable `name` (ASCII) when it is set and holds valid Unicode; a set but
// empty variable gives the empty text. Unset or not Unicode gives none.
[[nodiscard]] std::optional<std::string> env_var(std::string_view name);

}  // namespace velto_os
