/*
 * Turns the two build inputs into values: each is trimmed of its white space, line break included,
 * and one that does not parse ends the program instead of yielding a default.
 */
#include "dravel-next/startup/version.hpp"

#include <charconv>

#include "velto-lib/fatal/fatal.hpp"
#include "velto-lib/utils/white_space.hpp"

namespace dravel_next::startup {

std::string version_text() {
    return std::string(velto_lib::utils::trim_unicode_white_space(VERSION_INPUT));
}

velto_lib::updater::DVVersion version() {
    auto parsed = velto_lib::updater::parse_version(version_text());
    if (!parsed) velto_lib::fatal("VERSION must be a version");
    return *parsed;
}

std::uint32_t parse_build_number(std::string_view input) {
    const std::string_view text = velto_lib::utils::trim_unicode_white_space(input);
    std::uint32_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars stops at the first character it cannot use: "12a" gives 12 with end short of the
    // text and is refused. 4294967296 does not fit 32 bits and comes back as an error.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        velto_lib::fatal("BUILD_NUMBER must be a number");
    }
    return number;
}

std::uint32_t build_number() {
    return parse_build_number(BUILD_NUMBER_INPUT);
}

}  // namespace dravel_next::startup
