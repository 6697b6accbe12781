// ui_environment.hpp -- the UI program's environment: what the engine hands it in variables
// (port, token, locale, host version) over fixed defaults, and its per-user folders under
// LocalAppData\rwn\Dravel\data. Plain value; any thread.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velto-lib/error/error.hpp"
#include "velto-lib/json/json.hpp"

namespace velto::environment {

inline constexpr std::string_view BUNDLE_ID = "com.rwn.Dravel";

struct Environment {
    std::string locale;
    std::string host_app_version;
    std::string log_level;
    std::filesystem::path log_dir;
    std::uint16_t socket_port = 0;
    std::string socket_token;
    std::filesystem::path app_data_dir;
    friend bool operator==(const Environment&, const Environment&) = default;
};

struct BundleParts {
    std::string qualifier;
    std::string organisation;
    std::string application;
};
[[nodiscard]] BundleParts split_bundle_identifier(std::string_view identifier);

enum class PortError : std::uint8_t { empty, invalid_digit, too_large };
[[nodiscard]] std::string_view name(PortError error);

// An optional "+", then one or more decimal digits (leading zeros allowed), at most 65535.
[[nodiscard]] std::expected<std::uint16_t, PortError> parse_socket_port(std::string_view text);

// The variable names, indexed 0 to 6.
inline constexpr std::string_view ENV_VAR_NAMES[] = {
    "LOCALE",      "HOST_APP_VERSION", "LOG_LEVEL",        "LOG_DIR_NAME",
    "SOCKET_PORT", "SOCKET_TOKEN",     "APP_DATA_DIR_NAME"};

// A variable's value when present (set and valid Unicode).
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The environment over the defaults, with `local_app_data` as the user's local application-data
// folder; creates `app_data_dir` and `log_dir`. Fails on a bad port or a folder that cannot be
// created, with a text naming the cause.
[[nodiscard]] std::expected<Environment, velto_lib::Error> try_build_environment(
    const EnvLookup& lookup, const std::filesystem::path& local_app_data);

// The same from the process's variables and known folders; writes ">> prod" to standard output
// first. A failure stops the program (exit 101: it happens before logging exists).
[[nodiscard]] Environment build_environment();

// The process-wide record, built on first use.
[[nodiscard]] std::shared_ptr<const Environment> shared_environment();

// The six keys the pages may see, without the token.
[[nodiscard]] velto_lib::json::Json to_json(const Environment& env);

// One field a line, for the start-up log; no token.
[[nodiscard]] std::string multi_line_text(const Environment& env);

[[nodiscard]] std::string path_text(const std::filesystem::path& path);

}  // namespace velto::environment

// One-line form for logs; the token is left out.
template <>
struct fmt::formatter<velto::environment::Environment> {
    constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
    fmt::format_context::iterator format(const velto::environment::Environment& env,
                                         fmt::format_context& ctx) const;
};
