#include "velto-lib/url/open_url.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "velto-lib/log/log.hpp"

namespace velto_lib::url {
namespace {

constexpr std::string_view TARGET = "velto_lib::traits::extensions::url_str_extended";

#ifdef _WIN32
constexpr std::string_view URL_HANDLER = "rundll32";
std::vector<std::string> handler_args(std::string_view url) {
    return {"url.dll,FileProtocolHandler", std::string(url)};
}
#else
constexpr std::string_view URL_HANDLER = "xdg-open";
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
    const auto started = processes.spawn_detached(URL_HANDLER, handler_args(url));
    if (!started) {
        Error error(fmt::format("{} (os error {})", started.error().message, started.error().code));
        VLOG_ERROR(TARGET, "failed to open url -> {}, arg -> {}", error.message, url);
        return std::unexpected(std::move(error));
    }
    VLOG_INFO(TARGET, "open url success!");
    return {};
}

}  // namespace velto_lib::url
