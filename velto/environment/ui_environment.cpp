/*
 * Builds the UI program's settings from defaults and variables, creates its folders and renders
 * the result as text or JSON. try_build_environment does the work on a lookup and a folder given
 * by the caller, and build_environment feeds it the real process and ends the program on failure.
 * shared_environment keeps one such result for the whole process. Both text forms share
 * multi_line_text, which the formatter folds onto one line.
 */
#include "velto/environment/ui_environment.hpp"

#include <cstdio>
#include <mutex>
#include <system_error>

#include "velto-lib/fatal/fatal.hpp"
#include "velto-platform/os/env.hpp"
#include "velto-platform/os/known_folders.hpp"

namespace velto::environment {

using velto_lib::Error;

// Cuts at the first two dots and leaves the rest whole: "com.rwn.Dravel" gives com, rwn and
// Dravel, while "a.b.c.d" gives "c.d" as the application. With fewer dots the later parts are
// empty.
BundleParts split_bundle_identifier(std::string_view identifier) {
    BundleParts parts;
    std::string* pieces[] = {&parts.qualifier, &parts.organisation};
    for (std::string* piece : pieces) {
        const auto dot = identifier.find('.');
        *piece = std::string(identifier.substr(0, dot));
        // Without a dot the piece has taken all the text, so nothing is left for the next one;
        // npos + 1 would wrap to 0 and repeat it.
        identifier =
            dot == std::string_view::npos ? std::string_view() : identifier.substr(dot + 1);
    }
    parts.application = std::string(identifier);
    return parts;
}

// These texts end the SOCKET_PORT error message.
std::string_view name(PortError error) {
    switch (error) {
        case PortError::empty:
            return "cannot parse integer from empty string";
        case PortError::invalid_digit:
            return "invalid digit found in string";
        case PortError::too_large:
            return "number too large to fit in target type";
    }
    return "";
}

std::expected<std::uint16_t, PortError> parse_socket_port(std::string_view text) {
    // One sign only: "+80" gives 80, "+" alone counts as empty, and in "++80" the second sign is
    // an invalid digit.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::unexpected(PortError::empty);
    std::uint32_t value = 0;
    bool too_large = false;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::unexpected(PortError::invalid_digit);
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Holding the value at 65535 also keeps the next step within 32 bits, since 65535 * 10 + 9
        // is 655359. So "65536" is too large, but "65536x" is an invalid digit.
        if (value > 65535) {
            too_large = true;
            value = 65535;  // keep scanning: a later bad character is the error reported
        }
    }
    if (too_large) return std::unexpected(PortError::too_large);
    return static_cast<std::uint16_t>(value);
}

// u8string gives char8_t characters, which std::string does not accept directly, so they are
// copied one by one.
std::string path_text(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

namespace {
// Going through u8string marks the bytes as UTF-8, so the path does not read them in a local code
// page.
std::filesystem::path from_utf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}
}  // namespace

std::expected<Environment, Error> try_build_environment(
    const EnvLookup& lookup, const std::filesystem::path& local_app_data) {
    const BundleParts parts = split_bundle_identifier(BUNDLE_ID);
    // The qualifier takes no part in the path: the bundle id gives rwn/Dravel/data under the given
    // folder.
    const std::filesystem::path data =
        local_app_data / from_utf8(parts.organisation) / from_utf8(parts.application) / "data";
    Environment env{
        .locale = "zh-CN",
        .host_app_version = "1.0.2",
        .log_level = "Debug",
        .log_dir = data / "logs",
        .socket_port = 0,
        .socket_token = "",
        .app_data_dir = data,
    };
    // This order matters: a log folder name joins the already moved data folder.
    if (auto v = lookup("LOCALE")) env.locale = *v;
    if (auto v = lookup("HOST_APP_VERSION")) env.host_app_version = *v;
    if (auto v = lookup("APP_DATA_DIR_NAME")) env.app_data_dir = data / from_utf8(*v);
    if (auto v = lookup("LOG_LEVEL")) env.log_level = *v;
    // Without this variable the logs stay in data/logs, even when APP_DATA_DIR_NAME has moved the
    // data folder.
    if (auto v = lookup("LOG_DIR_NAME")) env.log_dir = env.app_data_dir / from_utf8(*v);
    // An absent variable leaves the port at 0, while one that is set but empty fails as a bad
    // port.
    if (auto v = lookup("SOCKET_PORT")) {
        auto port = parse_socket_port(*v);
        if (!port) {
            return std::unexpected(
                Error(fmt::format("SOCKET_PORT {:?} is not a port: {}", *v, name(port.error()))));
        }
        env.socket_port = *port;
    }
    if (auto v = lookup("SOCKET_TOKEN")) env.socket_token = *v;
    // Folders come after the port check, so a bad port leaves none created. A folder that already
    // exists is no error, and missing parents are made too.
    for (const auto* dir : {&env.app_data_dir, &env.log_dir}) {
        std::error_code ec;
        std::filesystem::create_directories(*dir, ec);
        if (ec) {
            return std::unexpected(
                Error(fmt::format("cannot create folder {}: {}", path_text(*dir), ec.message())));
        }
    }
    return env;
}

Environment build_environment() {
    auto local = velto_os::known_folders().local_app_data();
    if (!local) {
        velto_lib::fatal_exit(fmt::format("cannot find the local application data folder: {}",
                                          local.error().message));
    }
    std::fputs(">> prod\n", stdout);
    // Flushed at once so the line is out before a failure below can end the program.
    std::fflush(stdout);
    auto env =
        try_build_environment([](std::string_view n) { return velto_os::env_var(n); }, *local);
    if (!env) velto_lib::fatal_exit(env.error().message);
    // The value sits inside the expected, so without the move it would be copied.
    return std::move(*env);
}

std::shared_ptr<const Environment> shared_environment() {
    static std::once_flag once;
    static std::shared_ptr<const Environment> env;
    // Threads that arrive during the first build wait for it, then share the same record; later
    // changes to the variables are not seen.
    std::call_once(once, [] { env = std::make_shared<const Environment>(build_environment()); });
    return env;
}

velto_lib::json::Json to_json(const Environment& env) {
    velto_lib::json::Json out = velto_lib::json::Json::object();
    out["locale"] = env.locale;
    out["host_app_version"] = env.host_app_version;
    out["log_level"] = env.log_level;
    out["log_dir"] = path_text(env.log_dir);
    out["socket_port"] = env.socket_port;
    out["app_data_dir"] = path_text(env.app_data_dir);
    return out;
}

namespace {
// Gives a JSON string with its quotes, escaping line breaks and quotes inside the value. Invalid
// UTF-8 is replaced because the default handler would throw, and logging a setting must not fail.
std::string quoted(const std::string& text) {
    return velto_lib::json::Json(text).dump(-1, ' ', false,
                                            velto_lib::json::Json::error_handler_t::replace);
}
}  // namespace

std::string multi_line_text(const Environment& env) {
    return fmt::format(
        "Environment {{\n    locale: {},\n    host_app_version: {},\n    log_level: {},\n"
        "    log_dir: {},\n    socket_port: {},\n    app_data_dir: {},\n}}",
        quoted(env.locale), quoted(env.host_app_version), quoted(env.log_level),
        quoted(path_text(env.log_dir)), env.socket_port, quoted(path_text(env.app_data_dir)));
}

}  // namespace velto::environment

fmt::format_context::iterator fmt::formatter<velto::environment::Environment>::format(
    const velto::environment::Environment& env, fmt::format_context& ctx) const {
    std::string text = velto::environment::multi_line_text(env);
    std::string line;
    bool space = false;
    // Values have their own line breaks escaped by quoted, so a raw one here is layout. It and the
    // indent after it become one space: "{", newline, four spaces, "locale" turns into "{ locale".
    // Spaces inside values stay.
    for (const char c : text) {  // the same fields, folded onto one line
        if (c == '\n') {
            space = true;
            continue;
        }
        if (space && c == ' ') continue;
        if (space) line += ' ';
        space = false;
        line += c;
    }
    // The line goes in as an argument because its braces would be parsed if it were the format
    // string.
    return fmt::format_to(ctx.out(), "{}", line);
}
