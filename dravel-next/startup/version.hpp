// version.hpp -- the engine program's version and build number, as the build holds them (each
// with a trailing line break). Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "velto-lib/updater/dv_version.hpp"

namespace dravel_next::startup {

inline constexpr std::string_view VERSION_INPUT = "3.1.1.0\n";
inline constexpr std::string_view BUILD_NUMBER_INPUT = "12478\n";

// "3.1.1.0"
[[nodiscard]] std::string version_text();
// The parsed version; a text that does not parse stops the program.
[[nodiscard]] velto_lib::updater::DVVersion version();
// 12478; a build input that is not a number stops the program with "BUILD_NUMBER must be a
// number".
[[nodiscard]] std::uint32_t build_number();
[[nodiscard]] std::uint32_t parse_build_number(std::string_view input);

}  // namespace dravel_next::startup
