/*
 * Decides from a request's head and body whether the server goes on with it: a check either lets
 * it pass, some with a value for the next step, or gives the complete answer to send instead.
 * Within a check the first failed condition settles the answer, so the order of the tests is part
 * of what clients see. The checks don't call one another and keep no state here; they share the
 * header lookup and the small text helpers, which work on views into the caller's strings without
 * copying.
 */
#include "velto-engine/socket_server/endpoint_checks.hpp"

#include <fmt/format.h>

#include "velto-engine/socket_server/server_token.hpp"
#include "velto-lib/json/json_reader.hpp"
#include "velto-lib/log/log.hpp"
#include "velto-lib/utils/ascii_case.hpp"

namespace velto_engine::socket_server {

namespace {
constexpr std::string_view CHECKS_TARGET = "velto_engine::socket_server";

bool iequals(std::string_view a, std::string_view b) {
    return velto_lib::utils::equals_ignore_ascii_case(a, b);
}
// Strips spaces and tabs only, the whitespace HTTP allows around a header value. The result points
// into the caller's text; a blank input gives an empty view.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}
// Whether the comma-separated list holds `token` (ASCII case ignored).
bool list_has(std::string_view list, std::string_view token) {
    while (!list.empty()) {
        // With no comma left, `comma` is npos and `substr` takes the whole rest, so the last
        // element is compared too. In "keep-alive, Upgrade" the comma is at 10; the second round
        // sees " Upgrade", which matches "upgrade" once trimmed.
        const auto comma = list.find(',');
        if (iequals(trim(list.substr(0, comma)), token)) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}
// Tab and space count as visible, and an empty value passes. Bytes from 127 up fail, so UTF-8 text
// beyond ASCII is refused.
bool visible_ascii(std::string_view value) {
    for (unsigned char c : value)
        if (!(c == '\t' || (c >= 32 && c <= 126))) return false;
    return true;
}
HttpRefusal handshake(unsigned status, std::string_view body) {
    return HttpRefusal{status, std::string(body), std::nullopt};
}
}  // namespace

// The view points into `fields`, so it holds only while the head lives and its fields stay
// unchanged.
std::optional<std::string_view> HttpHead::field(std::string_view name) const {
    for (const auto& [key, value] : fields)
        if (iequals(key, name)) return std::string_view(value);
    return std::nullopt;
}

std::expected<Endpoint, HttpRefusal> route_endpoint(const HttpHead& head) {
    // "/ws?x=1" is cut at 3 to "/ws"; without a '?' the whole target is the path. The comparison
    // below is exact, so "/ws/" and "/WS" end in the 404.
    const std::string_view path = std::string_view(head.target).substr(0, head.target.find('?'));
    if (path == "/ws") {
        if (head.method == "GET") return Endpoint::ws;
        return std::unexpected(HttpRefusal{405, "", "GET"});
    }
    if (path == "/http") {
        if (head.method == "POST") return Endpoint::http;
        return std::unexpected(HttpRefusal{405, "", "POST"});
    }
    return std::unexpected(HttpRefusal{404, "", std::nullopt});
}

std::optional<HttpRefusal> check_upgrade(const HttpHead& head) {
    if (head.method != "GET") return handshake(405, "Request method must be `GET`");
    const auto connection = head.field("connection");
    if (!connection || !list_has(*connection, "upgrade"))
        return handshake(400, "Connection header did not include 'upgrade'");
    const auto upgrade = head.field("upgrade");
    if (!upgrade || !iequals(trim(*upgrade), "websocket"))
        return handshake(400, "`Upgrade` header did not include 'websocket'");
    const auto version = head.field("sec-websocket-version");
    if (!version || trim(*version) != "13")
        return handshake(400, "`Sec-WebSocket-Version` header did not include '13'");
    if (!head.field("sec-websocket-key"))
        return handshake(400, "`Sec-WebSocket-Key` header missing");
    // The version is major times ten plus minor, so HTTP/1.0 is 10. Tested last: a 1.0 request
    // that also lacks a header gets the 400 for that header, not the 426.
    if (head.version < 11)
        return handshake(
            426, "WebSocket request couldn't be upgraded since no upgrade state was present");
    return std::nullopt;
}

std::expected<std::string, HttpRefusal> check_credentials(const HttpHead& head) {
    const auto origin = head.field("origin");
    const auto token = head.field("token");
    // Both headers are tested for form before the token is compared, so a malformed token gives
    // 400 rather than 401.
    if (!origin || !token || !visible_ascii(*origin) || !visible_ascii(*token)) {
        VLOG_WARN(CHECKS_TARGET, "origin and token is required");
        return std::unexpected(HttpRefusal{400, "", std::nullopt});
    }
    if (!token_matches(*token)) {
        VLOG_WARN(CHECKS_TARGET, "invalid token");
        return std::unexpected(HttpRefusal{401, "", std::nullopt});
    }
    // Copied out, so the origin may outlive the head.
    return std::string(*origin);
}

// An empty result means the type is accepted.
std::optional<HttpRefusal> check_content_type(const HttpHead& head) {
    const HttpRefusal refusal{415, "Expected request with `Content-Type: application/json`",
                              std::nullopt};
    const auto value = head.field("content-type");
    if (!value || !visible_ascii(*value)) return refusal;
    // "application/json; charset=utf-8" is cut at the ';' to "application/json".
    const std::string_view mime = trim(value->substr(0, value->find(';')));
    const auto slash = mime.find('/');
    if (slash == std::string_view::npos) return refusal;
    const std::string_view type = mime.substr(0, slash);
    const std::string_view subtype = mime.substr(slash + 1);
    if (!iequals(type, "application")) return refusal;
    if (iequals(subtype, "json")) return std::nullopt;
    // The size test keeps the subtraction from wrapping below zero and demands a name before the
    // suffix: "vnd.api+json" has 12 characters, and its part from 7 on is "+json", while a bare
    // "+json" is refused.
    if (subtype.size() > 5 && iequals(subtype.substr(subtype.size() - 5), "+json"))
        return std::nullopt;
    return refusal;
}

HttpRefusal body_too_large() {
    return HttpRefusal{413, "Failed to buffer the request body: length limit exceeded",
                       std::nullopt};
}

HttpRefusal body_read_failed(std::string_view cause) {
    return HttpRefusal{400, fmt::format("Failed to buffer the request body: {}", cause),
                       std::nullopt};
}

std::expected<velto_lib::socket::VlRequest, HttpRefusal> read_http_body(std::string_view body) {
    auto value = velto_lib::json::parse_for_reading(body);
    if (!value)
        return std::unexpected(HttpRefusal{
            400, fmt::format("Failed to parse the request body as JSON: {}", value.error().message),
            std::nullopt});
    auto request = velto_lib::socket::read_request_value(*value);
    if (!request)
        return std::unexpected(
            HttpRefusal{422,
                        fmt::format("Failed to deserialize the JSON body into the target type: {}",
                                    request.error().message),
                        std::nullopt});
    // `*request` is not itself a local variable, so without the move the request would be copied.
    return std::move(*request);
}

std::string headers_debug(const HttpHead& head) {
    std::string out = "{";
    for (const auto& [key, value] : head.fields) {
        // Skipped before the separator is added, so no stray comma is left; each field of that
        // name is dropped, whatever its case.
        if (iequals(key, "token")) continue;
        // A size above 1 means an entry already follows the opening brace.
        if (out.size() > 1) out += ", ";
        // The `:?` form quotes and escapes, so quotes or control characters in a header can't
        // break up the log line.
        out += fmt::format("{:?}: {:?}", key, value);
    }
    return out + "}";
}

}  // namespace velto_engine::socket_server
