/*
 * Opens a URL by choosing the platform's handler program and its arguments, then starting it
 * through utils::start_for_user. The platform difference is confined to url_handler and
 * handler_args, so open_url has one flow for both builds. A failure to find the handler and a
 * failure to start it end in the same log line and returned Error.
 */
#include "velto-lib/url/open_url.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "velto-lib/log/log.hpp"
#include "velto-lib/utils/user_program.hpp"

namespace velto_lib::url {
namespace {

constexpr std::string_view TARGET = "velto_lib::traits::extensions::url_str_extended";

#ifdef _WIN32
std::expected<std::string, velto_os::OsError> url_handler(velto_os::Processes& processes) {
    // Finding the system folder can fail, which is why url_handler returns an expected even though
    // the other branch always succeeds.
    return utils::system_program(processes, "rundll32.exe");
}
std::vector<std::string> handler_args(std::string_view url) {
    return {"url.dll,FileProtocolHandler", std::string(url)};
}
#else
std::expected<std::string, velto_os::OsError> url_handler(velto_os::Processes&) {
    return std::string("xdg-open");
}
std::vector<std::string> handler_args(std::string_view url) {
    return {std::string(url)};
}
#endif

}  // namespace

std::expected<void, Error> open_url(std::string_view url) {
    return open_url(url, velto_os::processes());
}

std::expected<void, Error> open_url(std::string_view url, velto_os::Processes& processes) {
    VLOG_DEBUG(TARGET, "open url -> {}", url);
    // A handler error is carried over into `started`, so the single check below covers both steps
    // and nothing is started without a handler.
    auto handler = url_handler(processes);
    // The browser runs with the user's own rights, never the engine's.
    const auto started = handler ? utils::start_for_user(processes, *handler, handler_args(url),
                                                         velto_os::StdStreams::inherit)
                                 : std::expected<velto_os::UserStart, velto_os::OsError>(
                                       std::unexpect, std::move(handler.error()));
    if (!started) {
        // The system's code is kept in the text: code 5 ends the message with "(os error 5)".
        Error error(fmt::format("{} (os error {})", started.error().message, started.error().code));
        VLOG_ERROR(TARGET, "failed to open url -> {}, arg -> {}", error.message, url);
        return std::unexpected(std::move(error));
    }
    VLOG_INFO(TARGET, "open url success!");
    return {};
}

}  // namespace velto_lib::url
