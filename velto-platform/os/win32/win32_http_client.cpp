// win32_http_client.cpp -- the HTTP client facility on WinHTTP (synchronous handles).
//
// WinHTTP has no limit for a whole request: each step (resolve, connect, send, receive) gets the
// remaining time, and the body is read only while the total limit has not passed, so a request
// ends within twice the total limit at worst. A stream gives every wait the stall limit instead.
#include <windows.h>
#include <winhttp.h>

#include <memory>
#include <string_view>

#include "velto-platform/os/detail/http_once.hpp"
#include "velto-platform/os/http_client.hpp"
#include "velto-platform/os/win32/win32_text.hpp"

namespace velto_os {
namespace {

using Clock = std::chrono::steady_clock;

// unique_ptr calls its deleter only for a non-null pointer, so a WinHTTP open call that failed and
// returned null is never passed to WinHttpCloseHandle. HINTERNET is a plain void*, which is why
// Handle wraps void.
struct HandleCloser {
    void operator()(void* handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// An empty result means that no wording is kept here for the code; winhttp_error then asks the
// system for one.
std::string_view winhttp_text(DWORD code) {
    switch (code) {
        case ERROR_WINHTTP_TIMEOUT:
            return "the operation timed out";
        case ERROR_WINHTTP_CANNOT_CONNECT:
            return "could not connect to the server";
        case ERROR_WINHTTP_CONNECTION_ERROR:
            return "the connection was reset or ended";
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
            return "the server name could not be resolved";
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
            return "the server's answer could not be read";
        case ERROR_WINHTTP_INVALID_URL:
            return "the URL is invalid";
        case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
            return "the URL's scheme is not http or https";
        case ERROR_WINHTTP_SECURE_FAILURE:
            return "the secure connection failed";
        default:
            return {};
    }
}

// The default argument is evaluated at the call, so GetLastError is read before the string work in
// the body could change it. Pass the code explicitly where no API call has just failed. With
// "WinHttpSendRequest" and 12002 the text becomes "WinHttpSendRequest failed: the operation timed
// out (12002)". The number also stays in OsError's code, which http_failure switches on.
OsError winhttp_error(std::string_view step, DWORD code = GetLastError()) {
    std::string text(winhttp_text(code));
    if (text.empty()) text = win32::system_error(code).message;
    return OsError(std::string(step) + " failed: " + text + " (" + std::to_string(code) + ")",
                   static_cast<std::int64_t>(code));
}

// Never returns less than 1, because WinHTTP takes a timeout of 0 or -1 as waiting forever. The
// cast truncates, so 0.4 ms left counts as 0 and becomes 1, as does a deadline already past.
int remaining_ms(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 1 ? 1 : static_cast<int>(left);
}

// Headers keep the order of the answer, and a repeated name gives one entry per line rather than a
// joined value.
std::vector<HttpHeader> parse_raw_headers(std::string_view raw) {
    std::vector<HttpHeader> headers;
    bool status_line = true;
    while (!raw.empty()) {
        const auto end = raw.find("\r\n");
        std::string_view line = raw.substr(0, end);
        // Without a further line break the rest of the text is the last line and the loop must end
        // here: npos + 2 would wrap round to 1 and parse the same text again from its second
        // character.
        raw = end == std::string_view::npos ? std::string_view{} : raw.substr(end + 2);
        // The first line, such as "HTTP/1.1 200 OK", is dropped by position, since a colon in its
        // reason text would make it look like a header.
        if (status_line) {
            status_line = false;
            continue;
        }
        // The first colon splits the line, so "Host: a:8080" gives "Host" and "a:8080". Lines
        // without one, such as the empty line that closes the block, are skipped.
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
    }
    return headers;
}

// An open request whose answer's head has arrived.
struct Call {
    // Members are destroyed in reverse order, so the request closes before its connection and the
    // connection before its session. Keep this order, and keep the Call alive while the body is
    // read through its request handle.
    Handle session;
    Handle connection;
    Handle request;
    HttpHead head;
};

// Sends the request; every wait up to the head gets `wait_ms`.
std::expected<Call, OsError> open_call(const HttpRequest& request, int wait_ms) {
    auto url = win32::widen(request.url);
    if (!url) return std::unexpected(url.error());
    auto method = win32::widen(request.method);
    if (!method) return std::unexpected(method.error());

    // A length of -1 with a null pointer asks WinHttpCrackUrl for a pointer into the URL's own
    // text instead of a copy. The pieces are therefore not null-terminated, are read with their
    // lengths, and hold only while `url` lives.
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url->c_str(), 0, 0, &parts))
        return std::unexpected(winhttp_error("WinHttpCrackUrl"));
    // The call itself succeeded, so the code is given explicitly; GetLastError would hold nothing
    // about the scheme.
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
        return std::unexpected(winhttp_error("WinHttpCrackUrl", ERROR_WINHTTP_UNRECOGNIZED_SCHEME));
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    // The extra info begins at the "?", so "/a?b=1" is cracked into "/a" and "?b=1" and joined
    // again here for the request line.
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    Call call;
    // The last argument, 0, leaves out the asynchronous flag: each later call on these handles
    // blocks until it is done or timed out.
    call.session.reset(WinHttpOpen(L"Dravel", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                   WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!call.session) return std::unexpected(winhttp_error("WinHttpOpen"));
    // Name resolution and connecting each get the connect limit, while sending and receiving each
    // get wait_ms.
    const int connect_ms = static_cast<int>(request.limits.connect.count());
    if (!WinHttpSetTimeouts(call.session.get(), connect_ms, connect_ms, wait_ms, wait_ms))
        return std::unexpected(winhttp_error("WinHttpSetTimeouts"));
    call.connection.reset(WinHttpConnect(call.session.get(), host.c_str(), parts.nPort, 0));
    if (!call.connection) return std::unexpected(winhttp_error("WinHttpConnect"));
    // TLS comes from WINHTTP_FLAG_SECURE alone; the port given to WinHttpConnect does not switch
    // it on.
    call.request.reset(
        WinHttpOpenRequest(call.connection.get(), method->c_str(), path.c_str(), nullptr,
                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                           parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (!call.request) return std::unexpected(winhttp_error("WinHttpOpenRequest"));
    HINTERNET handle = call.request.get();
    // A 302, for example, comes back as an ordinary answer with its Location header instead of
    // being followed inside WinHTTP.
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(handle, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof(never));
    // The wait for the answer's head has a timeout of its own, unbounded unless set (Wine).
    DWORD answer_ms = static_cast<DWORD>(wait_ms);
    WinHttpSetOption(handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &answer_ms,
                     sizeof(answer_ms));
    WinHttpSetTimeouts(handle, connect_ms, connect_ms, wait_ms, wait_ms);

    // WinHTTP takes all extra headers as one block with a line break after each. With no headers
    // the block is empty and the send passes WINHTTP_NO_ADDITIONAL_HEADERS.
    std::string header_text;
    for (const auto& header : request.headers)
        header_text += header.name + ": " + header.value + "\r\n";
    auto wide_headers = win32::widen(header_text);
    if (!wide_headers) return std::unexpected(wide_headers.error());
    const auto body_size = static_cast<DWORD>(request.body.size());
    // The whole body goes along with the head, so both lengths are the body's size and no
    // WinHttpWriteData follows. The const_cast only satisfies the parameter's type; WinHTTP reads
    // from the buffer.
    if (!WinHttpSendRequest(
            handle, wide_headers->empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : wide_headers->c_str(),
            static_cast<DWORD>(wide_headers->size()),
            body_size ? const_cast<char*>(request.body.data()) : WINHTTP_NO_REQUEST_DATA, body_size,
            body_size, 0))
        return std::unexpected(winhttp_error("WinHttpSendRequest"));
    // Blocks until the answer's head is there; the header queries and body reads below need this
    // call first.
    if (!WinHttpReceiveResponse(handle, nullptr))
        return std::unexpected(winhttp_error("WinHttpReceiveResponse"));

    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return std::unexpected(winhttp_error("WinHttpQueryHeaders"));
    call.head.status = status;
    // The first query has no buffer and only reports the size in bytes, terminator included: 400
    // bytes make a buffer of 200 two-byte characters. The second sets the size without the
    // terminator, so the resize cuts it off. If either yields nothing, the call still succeeds
    // with the status and no headers.
    size = 0;
    WinHttpQueryHeaders(handle, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
    if (size > 0) {
        std::wstring raw(size / sizeof(wchar_t), L'\0');
        if (WinHttpQueryHeaders(handle, WINHTTP_QUERY_RAW_HEADERS_CRLF,
                                WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &size,
                                WINHTTP_NO_HEADER_INDEX)) {
            raw.resize(size / sizeof(wchar_t));
            call.head.headers = parse_raw_headers(win32::narrow_lossy(raw));
        }
    }
    return call;
}

// The next piece of the body into `piece` (empty at the end).
std::expected<void, OsError> read_piece(HINTERNET request, std::string& piece) {
    piece.clear();
    DWORD available = 0;
    // Waits for data to arrive; zero bytes available after a successful call means that the body
    // has ended.
    if (!WinHttpQueryDataAvailable(request, &available))
        return std::unexpected(winhttp_error("WinHttpQueryDataAvailable"));
    if (available == 0) return {};
    piece.resize(available);
    DWORD read = 0;
    if (!WinHttpReadData(request, piece.data(), available, &read))
        return std::unexpected(winhttp_error("WinHttpReadData"));
    // A read may deliver less than was announced: with 8192 available and 5000 read, the piece is
    // cut to 5000 so that no zero bytes slip into the body.
    piece.resize(read);
    return {};
}

}  // namespace

// Sorts both the facility's own HTTP_ codes and raw WinHTTP codes. A timeout in http_stream_once
// arrives as HTTP_STALLED and is sorted as stalled; one in http_send_once keeps its WinHTTP code
// and is sorted as timeout.
HttpFailure http_failure(const OsError& error) {
    switch (error.code) {
        case HTTP_STALLED:
            return HttpFailure::stalled;
        case HTTP_ABORTED:
            return HttpFailure::aborted;
        case HTTP_REDIRECT_REFUSED:
            return HttpFailure::redirect;
        case ERROR_WINHTTP_CANNOT_CONNECT:
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
            return HttpFailure::connect;
        case ERROR_WINHTTP_TIMEOUT:
        case WSAETIMEDOUT:
            return HttpFailure::timeout;
        case ERROR_WINHTTP_CONNECTION_ERROR:
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
        case ERROR_WINHTTP_SECURE_FAILURE:
            return HttpFailure::transfer;
        default:
            return HttpFailure::other;
    }
}

// The deadline is fixed before the URL is even parsed, so opening and reading share it. Any
// failure drops the part of the body read so far; the caller gets a full response or an error.
std::expected<HttpResponse, OsError> detail::http_send_once(const HttpRequest& request) {
    const auto deadline = Clock::now() + request.limits.total;
    auto call = open_call(request, remaining_ms(deadline));
    if (!call) return std::unexpected(call.error());
    HttpResponse response;
    response.status = call->head.status;
    response.headers = std::move(call->head.headers);
    std::string piece;
    for (;;) {
        // Checked before each piece because a read waits by the timeout set at the start, not by
        // the deadline. With a total of 10 s, a piece that arrives at 12 s is appended, and the
        // next turn then fails.
        if (Clock::now() >= deadline)
            return std::unexpected(winhttp_error("WinHttpReadData", ERROR_WINHTTP_TIMEOUT));
        if (auto read = read_piece(call->request.get(), piece); !read)
            return std::unexpected(read.error());
        if (piece.empty()) break;
        response.body += piece;
    }
    return response;
}

std::expected<void, OsError> detail::http_stream_once(const HttpRequest& request,
                                                      std::chrono::milliseconds stall,
                                                      const HttpStreamHandler& handler) {
    const auto stalled = [](OsError error) {
        // Wine gives the socket's own timeout (WSAETIMEDOUT) for a read that waited too long.
        if (error.code == ERROR_WINHTTP_TIMEOUT || error.code == WSAETIMEDOUT)
            return OsError("no data received within the stall limit", HTTP_STALLED);
        return error;
    };
    // The total limit is not used here: a stream may run for as long as data keeps coming. A
    // timeout while connecting is also reported as a stall.
    auto call = open_call(request, static_cast<int>(stall.count()));
    if (!call) return std::unexpected(stalled(call.error()));
    // An unset callback counts as consent. The head is passed on whatever its status, and before
    // any piece of the body.
    if (handler.on_head && !handler.on_head(call->head))
        return std::unexpected(OsError("stopped by the caller", HTTP_ABORTED));
    std::string piece;
    for (;;) {
        if (auto read = read_piece(call->request.get(), piece); !read)
            return std::unexpected(stalled(read.error()));
        if (piece.empty()) return {};
        // The same buffer is refilled for the next piece, so a handler must copy what it wants to
        // keep. Stopping here destroys the Call, which closes the handles with the rest of the
        // body unread.
        if (handler.on_body_piece && !handler.on_body_piece(piece))
            return std::unexpected(OsError("stopped by the caller", HTTP_ABORTED));
    }
}

}  // namespace velto_os
