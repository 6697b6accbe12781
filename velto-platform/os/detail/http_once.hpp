// http_once.hpp -- one request and its one answer, as each backend (libcurl, WinHTTP) makes it;
// redirects are not followed here. Only http_redirects.cpp calls these. Any thread, blocking.
#pragma once

#include <chrono>
#include <expected>

#include "velto-platform/os/http_client.hpp"

namespace velto_os::detail {

[[nodiscard]] std::expected<HttpResponse, OsError> http_send_once(const HttpRequest& request);

[[nodiscard]] std::expected<void, OsError> http_stream_once(const HttpRequest& request,
                                                            std::chrono::milliseconds stall,
                                                            const HttpStreamHandler& handler);

}  // namespace velto_os::detail
