/*
 * Derives the engine's folders from the local application data folder and creates them, so a
 * successful result names folders that were there when it was built. try_build_environment() hands
 * the first failure back as an error, while build_environment() ends the program on it. The
 * formatter turns the finished value into a single log text.
 */
#include "velto-engine/environment/environment.hpp"

#include <system_error>
#include <vector>

#include "velto-lib/fatal/fatal.hpp"
#include "velto-lib/json/json.hpp"

namespace velto_engine::environment {

namespace {
// "com.rwn.Dravel" -> {"com", "rwn", "Dravel"}.
std::vector<std::string> bundle_parts() {
    std::vector<std::string> parts;
    std::string_view rest = BUNDLE_ID;
    // The text after the last dot is added below the loop, so n dots give n + 1 parts and an
    // identifier without a dot gives one.
    for (auto dot = rest.find('.'); dot != std::string_view::npos; dot = rest.find('.')) {
        parts.emplace_back(rest.substr(0, dot));
        rest.remove_prefix(dot + 1);
    }
    parts.emplace_back(rest);
    return parts;
}

// u8string() gives UTF-8 whatever the native path encoding is. Its elements are char8_t, hence the
// copy into a plain string; path::string() on Windows would go through the narrow code page and
// could lose characters.
std::string path_text(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}
}  // namespace

std::expected<Environment, velto_lib::Error> try_build_environment(
    const velto_os::KnownFolders& folders) {
    auto local = folders.local_app_data();
    if (!local) {
        return std::unexpected(velto_lib::Error(fmt::format(
            "cannot find the local application data folder: {}", local.error().message)));
    }
    const auto parts = bundle_parts();  // qualifier, organisation, application
    // BUNDLE_ID must keep at least three parts, because at() throws when one is missing.
    const std::filesystem::path data = *local / parts.at(1) / parts.at(2) / "data";

    Environment env{
        .host_app_version = "0.0.0",
        .host_app_build_number = "0",
        .log_level = "Debug",
        .log_dir = data / "logs",
        .app_data_dir = data,
        .db_dir = data / "db",
    };
    for (const auto* dir : {&env.app_data_dir, &env.log_dir, &env.db_dir}) {
        std::error_code ec;
        // A folder that already exists is no error, so later starts pass here too. When one fails,
        // the folders created before it stay on disk.
        std::filesystem::create_directories(*dir, ec);
        if (ec) {
            return std::unexpected(velto_lib::Error(
                fmt::format("cannot create folder {}: {}", path_text(*dir), ec.message())));
        }
    }
    return env;
}

Environment build_environment() {
    auto env = try_build_environment(velto_os::known_folders());
    // This call must not return, since the next line reads a value that a failed result does not
    // hold.
    if (!env) velto_lib::fatal(env.error().message);
    return std::move(*env);
}

}  // namespace velto_engine::environment

fmt::format_context::iterator fmt::formatter<velto_engine::environment::Environment>::format(
    const velto_engine::environment::Environment& env, fmt::format_context& ctx) const {
    using velto_lib::json::Json;
    // Dumping as a JSON string adds the quotes and escapes, so each backslash of a Windows path
    // appears doubled.
    const auto text = [](const std::string& s) { return Json(s).dump(); };
    const auto path = [&](const std::filesystem::path& p) {
        return text(velto_engine::environment::path_text(p));
    };
    return fmt::format_to(ctx.out(),
                          "Environment {{ host_app_version: {}, host_app_build_number: {}, "
                          "log_level: {}, log_dir: {}, app_data_dir: {}, db_dir: {} }}",
                          text(env.host_app_version), text(env.host_app_build_number),
                          text(env.log_level), path(env.log_dir), path(env.app_data_dir),
                          path(env.db_dir));
}
