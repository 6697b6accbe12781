// endpoint_checks.hpp -- the local server's answers before any session or dispatch: which
// endpoint a request is for, the WebSocket handshake checks, the origin and token check, the
// content type of "/http", and the "/http" body turned into a request. The texts are the ones
// clients see. Any thread; pure except for the warning lines.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velto-lib/socket/vl_request.hpp"

namespace velto_engine::socket_server {

// What the server looks at of a request's head.
struct HttpHead {
    std::string method;  // as sent, "GET"
    std::string target;  // as sent, "/ws?x=1"
    unsigned version = 11;
    std::vector<std::pair<std::string, std::string>> fields;  // in the order sent

    // The first field of that name, compared without regard to ASCII case.
    [[nodiscard]] std::optional<std::string_view> field(std::string_view name) const;
};

// An answer other than 101 or 200.
struct HttpRefusal {
    unsigned status = 400;
    std::string body;                  // empty, or the text of the table
    std::optional<std::string> allow;  // the Allow header of a 405
    friend bool operator==(const HttpRefusal&, const HttpRefusal&) = default;
};

enum class Endpoint : std::uint8_t { ws, http };

// "/ws" for GET, "/http" for POST (the query part is not the path); 405 with Allow for another
// method there (HEAD on "/ws" too), 404 elsewhere.
[[nodiscard]] std::expected<Endpoint, HttpRefusal> route_endpoint(const HttpHead& head);

// The opening handshake as RFC 6455 wants it; 426 when the connection cannot be taken over
// (HTTP/1.0). The key may be up to 28 characters: the UI program sends such keys.
[[nodiscard]] std::optional<HttpRefusal> check_upgrade(const HttpHead& head);

// The `origin` and `token` headers: 400 (logged "origin and token is required") when either is
// missing or not visible ASCII, 401 (logged "invalid token") when the token is not the server's.
// Gives the origin otherwise.
[[nodiscard]] std::expected<std::string, HttpRefusal> check_credentials(const HttpHead& head);

// 415 unless the Content-Type is application/json or application/*+json (parameters allowed).
[[nodiscard]] std::optional<HttpRefusal> check_content_type(const HttpHead& head);

inline constexpr std::size_t HTTP_BODY_LIMIT = 2 * 1024 * 1024;

// The 413 of a body above the limit, and the 400 of another failed read with its cause.
[[nodiscard]] HttpRefusal body_too_large();
[[nodiscard]] HttpRefusal body_read_failed(std::string_view cause);

// The body as a request: 400 when it is no JSON, 422 when it is JSON but no request.
[[nodiscard]] std::expected<velto_lib::socket::VlRequest, HttpRefusal> read_http_body(
    std::string_view body);

// The headers' debug form for the upgrade's log line, `token` left out.
[[nodiscard]] std::string headers_debug(const HttpHead& head);

}  // namespace velto_engine::socket_server
