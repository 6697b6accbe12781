// environment.hpp -- the engine's environment: its version, build number, log level and folders
// (application data, logs, database under LocalAppData\rwn\Dravel\data). Plain value; any thread.
#pragma once

#include <fmt/format.h>

#include <expected>
#include <filesystem>
#include <string>

#include "velto-lib/error/error.hpp"
#include "velto-platform/os/known_folders.hpp"

namespace velto_engine::environment {

// The engine's bundle identifier: qualifier, organisation and application.
inline constexpr std::string_view BUNDLE_ID = "com.rwn.Dravel";

struct Environment {
    std::string host_app_version;
    std::string host_app_build_number;
    std::string log_level;
    std::filesystem::path log_dir;
    std::filesystem::path app_data_dir;
    std::filesystem::path db_dir;
    friend bool operator==(const Environment&, const Environment&) = default;
};

// The default environment ("0.0.0", "0", "Debug") with its folders under the local
// application-data folder of `folders`, creating the data, log and database folders (with any
// missing parent). Fails when the known folder is missing or a folder cannot be created.
[[nodiscard]] std::expected<Environment, velto_lib::Error> try_build_environment(
    const velto_os::KnownFolders& folders);

// The same on the process's known folders; a failure stops the program (velto_lib::fatal).
[[nodiscard]] Environment build_environment();

}  // namespace velto_engine::environment

// Debug form for logs: Environment { host_app_version: "0.0.0", ..., db_dir: "/.../db" }
template <>
struct fmt::formatter<velto_engine::environment::Environment> {
    constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
    fmt::format_context::iterator format(const velto_engine::environment::Environment& env,
                                         fmt::format_context& ctx) const;
};
