// http_client.hpp -- the HTTP client facility: one request, its whole answer in memory within a
// connect limit and a total limit, or its body streamed piece by piece within a stall limit.
// Backends: libcurl (Linux), WinHTTP (Windows). Blocking: call it from a thread that may wait (a
// task hands it to a thread of its own). Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velto-platform/os/os_error.hpp"

namespace velto_os {

struct HttpHeader {
    std::string name;
    std::string value;
    friend bool operator==(const HttpHeader&, const HttpHeader&) = default;
};

// Every wait has a bound: a peer that accepts and never answers fails the call at `total`.
struct HttpLimits {
    std::chrono::milliseconds connect{10'000};
    std::chrono::milliseconds total{60'000};
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;  // http or https only
    std::vector<HttpHeader> headers;
    std::string body;  // bytes; sent when not empty
    HttpLimits limits;
    // How many redirects (301, 302, 303, 307 and 308 with a Location) are followed; with none
    // the redirect is the answer. A redirect from an https address must lead to an https one.
    std::uint8_t max_redirects = 0;
};

struct HttpResponse {
    std::uint32_t status = 0;
    std::vector<HttpHeader> headers;  // as received, in order
    std::string body;                 // bytes
    std::string url;                  // the address that gave this answer, after redirects
};

// Sends the request and reads the whole answer, following redirects as the request allows
// (`limits.total` bounds them all together). Fails when the request could not be sent, the peer
// closed before a full answer, a limit passed first, or a redirect could not be followed; the
// error's message is the backend's text (libcurl's, or WinHTTP's with its code) or the
// redirect's.
[[nodiscard]] std::expected<HttpResponse, OsError> http_send(const HttpRequest& request);

// What made a call fail, for callers that tell network failures apart.
enum class HttpFailure : std::uint8_t {
    connect,   // the peer could not be resolved or reached
    timeout,   // a time limit passed
    stalled,   // a streamed answer sent nothing for longer than its stall limit
    transfer,  // the connection broke or the answer could not be read
    aborted,   // the caller's handler asked to stop
    redirect,  // more redirects than allowed, or one to an address that may not be followed
    other,
};
[[nodiscard]] HttpFailure http_failure(const OsError& error);

// The codes of the failures a stream reports itself, beside the backend's own.
inline constexpr std::int64_t HTTP_STALLED = -2;
inline constexpr std::int64_t HTTP_ABORTED = -3;
inline constexpr std::int64_t HTTP_REDIRECT_REFUSED = -4;

struct HttpHead {
    std::uint32_t status = 0;
    std::vector<HttpHeader> headers;
    std::string url;  // the address that gave this answer, after redirects
};

// The caller's side of a streamed answer; either returns false to stop the transfer.
struct HttpStreamHandler {
    std::function<bool(const HttpHead&)> on_head;         // once, before any body
    std::function<bool(std::string_view)> on_body_piece;  // each piece as it arrives
};

// Sends the request and hands the answer's head, then its body piece by piece, to `handler`;
// redirects are followed as the request allows, and only the last answer reaches the handler.
// `request.limits.total` is ignored: a download may take as long as it keeps moving, but the wait
// for each head and for each next piece ends after `stall` (HttpFailure::stalled).
[[nodiscard]] std::expected<void, OsError> http_stream(const HttpRequest& request,
                                                       std::chrono::milliseconds stall,
                                                       const HttpStreamHandler& handler);

// Where a redirect from `from` with the Location `location` leads (an absolute address, or one
// read against `from`), or why it may not be followed: it is not http or https, or it leads from
// https to http.
[[nodiscard]] std::expected<std::string, OsError> redirect_target(std::string_view from,
                                                                  std::string_view location);

// The value of header `name` (ASCII case-insensitive), none when absent.
[[nodiscard]] std::optional<std::string_view> header_value(const std::vector<HttpHeader>& headers,
                                                           std::string_view name);

}  // namespace velto_os
