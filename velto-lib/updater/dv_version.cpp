#include "velto-lib/updater/dv_version.hpp"

#include <charconv>
#include <cstddef>
#include <system_error>
#include <vector>

#include "velto-lib/log/log.hpp"
#include "velto-lib/utils/white_space.hpp"

namespace velto_lib::updater {

namespace {

// Log lines name this module by its own name, not by the folder it sits in.
constexpr std::string_view LOG_TARGET = "velto_lib::dv_version";

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

std::optional<std::uint64_t> read_u64(std::string_view digits) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

struct Groups {
    std::array<std::optional<std::string_view>, 5> caps;  // major, minor, patch, build, stage word
};

// A hand-written matcher for ^(\d+)\.?(\d+)?\.?(\d+)?\.?(\d+)?-?(a|alpha|b|beta|rc)?$. Every part
// after the first is optional and each greedy choice only ever leaves less for the rest, so
// taking every optional part when it is there finds the same groups as a backtracking engine.
std::optional<Groups> match_pattern(std::string_view s) {
    Groups g;
    std::size_t i = 0;
    auto digits = [&]() -> std::optional<std::string_view> {
        const std::size_t start = i;
        while (i < s.size() && is_digit(s[i])) ++i;
        if (i == start) return std::nullopt;
        return s.substr(start, i - start);
    };
    g.caps[0] = digits();
    if (!g.caps[0]) return std::nullopt;
    for (std::size_t n = 1; n <= 3; ++n) {
        if (i < s.size() && s[i] == '.') ++i;
        g.caps[n] = digits();
    }
    if (i < s.size() && s[i] == '-') ++i;
    const std::string_view rest = s.substr(i);
    if (rest.empty()) return g;
    for (std::string_view word : {"a", "alpha", "b", "beta", "rc"}) {
        if (rest == word) {
            g.caps[4] = rest;
            return g;
        }
    }
    return std::nullopt;
}

std::uint64_t stage_of(std::string_view word) {
    if (word == "a" || word == "alpha") return static_cast<std::uint64_t>(Stage::alpha);
    if (word == "b" || word == "beta") return static_cast<std::uint64_t>(Stage::beta);
    return static_cast<std::uint64_t>(Stage::rc);
}

// The fallback for texts the pattern refuses: dot-separated unsigned numbers, each with at most
// one leading "+".
std::optional<DVVersion> parse_dotted(std::string_view text) {
    DVVersion v;
    std::size_t place = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        std::string_view part =
            text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        // A version holds five numbers; a sixth part has no place, so such a text is no version.
        if (place == v.vers.size()) return std::nullopt;
        if (!part.empty() && part.front() == '+') part.remove_prefix(1);
        if (part.empty()) return std::nullopt;
        for (char c : part)
            if (!is_digit(c)) return std::nullopt;
        const auto n = read_u64(part);
        if (!n) return std::nullopt;
        v.vers[place++] = *n;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return v;
}

}  // namespace

std::optional<DVVersion> parse_version(std::string_view text) {
    const std::string_view trimmed = utils::trim_unicode_white_space(text);
    const auto groups = match_pattern(trimmed);
    if (!groups) return parse_dotted(text);

    DVVersion v;
    for (std::size_t i = 0; i < groups->caps.size(); ++i) {
        const auto& cap = groups->caps[i];
        if (cap)
            VLOG_DEBUG(LOG_TARGET, "i, caps -> {}, Some(\"{}\")", i, *cap);
        else
            VLOG_DEBUG(LOG_TARGET, "i, caps -> {}, None", i);
        if (!cap) continue;
        if (i == 4) {
            v.vers[4] = stage_of(*cap);
            continue;
        }
        const auto n = read_u64(*cap);
        if (!n) return std::nullopt;
        v.vers[i] = *n;
    }
    return v;
}

std::string format_version(const DVVersion& version) {
    std::string out = fmt::format("{}.{}.{}", version.major(), version.minor(), version.patch());
    if (version.build() != 0) out += fmt::format(".{}", version.build());
    switch (version.stage()) {
        case static_cast<std::uint64_t>(Stage::alpha):
            out += "-alpha";
            break;
        case static_cast<std::uint64_t>(Stage::beta):
            out += "-beta";
            break;
        case static_cast<std::uint64_t>(Stage::rc):
            out += "-rc";
            break;
        case static_cast<std::uint64_t>(Stage::release):
            break;
        default:
            out += fmt::format(".{}", version.stage());
            break;
    }
    return out;
}

std::string debug_string(const DVVersion& version) {
    return fmt::format("DVVersion {{ vers: [{}, {}, {}, {}, {}] }}", version.vers[0],
                       version.vers[1], version.vers[2], version.vers[3], version.vers[4]);
}

}  // namespace velto_lib::updater
