// dv_version.hpp -- the program's version numbers: reading a version text, the display text and
// the order of versions. Stateless; any thread.
#pragma once

#include <fmt/format.h>

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velto_lib::updater {

// How finished a version is; the values are the fifth number of a version.
enum class Stage : std::uint64_t { alpha = 10, beta = 30, rc = 50, release = 70 };

struct DVVersion {
    // major, minor, patch, build, stage
    std::array<std::uint64_t, 5> vers{0, 0, 0, 0, static_cast<std::uint64_t>(Stage::release)};

    [[nodiscard]] std::uint64_t major() const { return vers[0]; }
    [[nodiscard]] std::uint64_t minor() const { return vers[1]; }
    [[nodiscard]] std::uint64_t patch() const { return vers[2]; }
    [[nodiscard]] std::uint64_t build() const { return vers[3]; }
    [[nodiscard]] std::uint64_t stage() const { return vers[4]; }

    // Number by number, major first; the first number that differs decides.
    friend auto operator<=>(const DVVersion&, const DVVersion&) = default;
};

// "1.2.3.4-beta", "2.0-rc", "3.1.1", " 1.2.3 ", "+1.2", "1.2.3.4.5"; none when the text does not
// read as a version.
[[nodiscard]] std::optional<DVVersion> parse_version(std::string_view text);

// "1.2.3", "1.2.3.4-beta", "1.0.0-alpha", "2.0.0-rc"; an unknown stage s is written ".s".
[[nodiscard]] std::string format_version(const DVVersion& version);

// The form of a version in log texts: "DVVersion { vers: [1, 2, 3, 0, 70] }".
[[nodiscard]] std::string debug_string(const DVVersion& version);

}  // namespace velto_lib::updater

template <>
struct fmt::formatter<velto_lib::updater::DVVersion> : fmt::formatter<std::string_view> {
    auto format(const velto_lib::updater::DVVersion& v, format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(velto_lib::updater::debug_string(v), ctx);
    }
};
