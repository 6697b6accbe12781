// http_client.hpp -- the HTTP client facility: one request, its whole answer in memory, within a
// connect limit and a total limit. Backends: libcurl (Linux), WinHTTP (Windows). Blocking: call
// it from a thread that may wait (a task hands it to a thread of its own). Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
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
};

struct HttpResponse {
    std::uint32_t status = 0;
    std::vector<HttpHeader> headers;  // as received, in order
    std::string body;                 // bytes
};

// Sends the request and reads the whole answer; redirects are not followed. Fails when the
// request could not be sent, the peer closed before a full answer, or a limit passed first;
// the error's message is the backend's text (libcurl's, or WinHTTP's with its code).
[[nodiscard]] std::expected<HttpResponse, OsError> http_send(const HttpRequest& request);

}  // namespace velto_os
