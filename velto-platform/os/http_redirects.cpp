// http_redirects.cpp -- http_send and http_stream: one backend call per hop, the redirects
// followed here, the same way for libcurl and WinHTTP.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "velto-platform/os/detail/http_once.hpp"
#include "velto-platform/os/http_client.hpp"

namespace velto_os {
namespace {

using SteadyClock = std::chrono::steady_clock;

std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    });
    return out;
}

// The scheme of `url` in lower case ("http", "https"), empty when it has none.
std::string scheme_of(std::string_view url) {
    const auto colon = url.find("://");
    if (colon == std::string_view::npos) return {};
    return lower(url.substr(0, colon));
}

bool is_redirect(std::uint32_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// `location` read against `base`, the address that answered with it (RFC 3986: an absolute
// address, one without a scheme, an absolute path, a query, or a path relative to the base's).
std::string resolve(std::string_view base, std::string_view location) {
    if (const auto hash = location.find('#'); hash != std::string_view::npos)
        location = location.substr(0, hash);
    if (!scheme_of(location).empty()) return std::string(location);
    const auto scheme_end = base.find("://");
    if (location.starts_with("//")) return std::string(base.substr(0, scheme_end + 1)) += location;
    const auto authority_end = base.find_first_of("/?#", scheme_end + 3);
    const std::string_view origin = base.substr(0, authority_end);
    if (location.starts_with('/')) return std::string(origin) += location;
    std::string_view path = authority_end == std::string_view::npos ? std::string_view("/")
                                                                    : base.substr(authority_end);
    path = path.substr(0, path.find_first_of("?#"));
    if (location.starts_with('?')) return (std::string(origin) += path) += location;
    if (path.empty()) path = "/";
    return (std::string(origin) += path.substr(0, path.rfind('/') + 1)) += location;
}

OsError refused(std::string text) {
    return OsError(std::move(text), HTTP_REDIRECT_REFUSED);
}

// Where the redirect from `from` to `location` leads, or why it is not followed.
std::expected<std::string, OsError> next_hop(const std::string& from, std::string_view location,
                                             std::uint8_t hops, std::uint8_t limit) {
    if (hops >= limit)
        return std::unexpected(refused("too many redirects: more than " + std::to_string(limit) +
                                       ", the last to " + std::string(location)));
    return redirect_target(from, location);
}

// The request for the next hop: 303, and 301 or 302 after a POST, continue as a GET.
void redirect(HttpRequest& request, std::string to, std::uint32_t status) {
    if (status == 303 || ((status == 301 || status == 302) && request.method == "POST")) {
        if (request.method != "HEAD") request.method = "GET";
        request.body.clear();
    }
    request.url = std::move(to);
}

}  // namespace

std::expected<std::string, OsError> redirect_target(std::string_view from,
                                                    std::string_view location) {
    std::string to = resolve(from, location);
    const std::string scheme = scheme_of(to);
    if (scheme != "http" && scheme != "https")
        return std::unexpected(refused("redirect to an address that is not http or https: " + to));
    if (scheme_of(from) == "https" && scheme == "http")
        return std::unexpected(refused("redirect from https to http refused: " + to));
    return to;
}

std::expected<HttpResponse, OsError> http_send(const HttpRequest& first) {
    HttpRequest request = first;
    const auto deadline = SteadyClock::now() + first.limits.total;
    for (std::uint8_t hops = 0;; ++hops) {
        auto answer = detail::http_send_once(request);
        if (!answer) return answer;
        answer->url = request.url;
        const auto location = header_value(answer->headers, "Location");
        if (first.max_redirects == 0 || !is_redirect(answer->status) || !location) return answer;
        auto to = next_hop(request.url, *location, hops, first.max_redirects);
        if (!to) return std::unexpected(to.error());
        redirect(request, std::move(*to), answer->status);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        request.limits.total = std::max(left, std::chrono::milliseconds(1));
    }
}

std::expected<void, OsError> http_stream(const HttpRequest& first, std::chrono::milliseconds stall,
                                         const HttpStreamHandler& handler) {
    HttpRequest request = first;
    for (std::uint8_t hops = 0;; ++hops) {
        std::optional<std::expected<std::string, OsError>> hop;  // set when this answer redirects
        std::uint32_t hop_status = 0;
        HttpStreamHandler own;
        own.on_head = [&](const HttpHead& head) {
            const auto location = header_value(head.headers, "Location");
            if (first.max_redirects > 0 && is_redirect(head.status) && location) {
                hop = next_hop(request.url, *location, hops, first.max_redirects);
                hop_status = head.status;
                return false;  // the redirect's own body is not wanted
            }
            if (!handler.on_head) return true;
            HttpHead given = head;
            given.url = request.url;
            return handler.on_head(given);
        };
        own.on_body_piece = handler.on_body_piece;
        auto streamed = detail::http_stream_once(request, stall, own);
        if (!hop) return streamed;
        if (!*hop) return std::unexpected(hop->error());
        redirect(request, std::move(**hop), hop_status);
    }
}

}  // namespace velto_os
