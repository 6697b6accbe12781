// posix_http_client.cpp -- the HTTP client facility on libcurl (easy interface, one handle per
// request).
#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string_view>

#include "velto-platform/os/detail/http_once.hpp"
#include "velto-platform/os/http_client.hpp"

namespace velto_os {
namespace {

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// libcurl takes a returned count other than size * count as a write error and ends the transfer,
// so the full count is returned after appending.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// One header line per call, the status line and the blank end line included.
std::size_t append_header(char* data, std::size_t size, std::size_t count, void* out) {
    auto& headers = *static_cast<std::vector<HttpHeader>*>(out);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        headers.clear();  // a new answer (after a 100 Continue) starts a new list
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
    }
    // Lines without a colon, such as the blank end line, store nothing but still count as
    // consumed. A smaller number would make libcurl fail the transfer.
    return size * count;
}

// Joins libcurl's general text with the error buffer's detail, which stays empty when libcurl
// wrote none. The CURLcode is kept as the error's code because http_failure sorts failures by it.
OsError curl_error(CURLcode code, const char* detail) {
    std::string text = curl_easy_strerror(code);
    if (detail && *detail) text += std::string(": ") + detail;
    return OsError(std::move(text), static_cast<std::int64_t>(code));
}

// Requests may start on several threads at once; the flag lets one of them run curl_global_init
// while the others wait for it to finish.
std::once_flag global_init;

// A handle with what every request sets; the caller adds where the answer goes.
struct Prepared {
    // Once prepare has run, the handle holds raw pointers to the header list and to the error
    // buffer, so all three must live until the transfer is over.
    std::unique_ptr<CURL, CurlDeleter> handle;
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    // libcurl writes its message here through a plain pointer, so a Prepared must not be moved or
    // copied elsewhere between prepare and the end of curl_easy_perform.
    char detail[CURL_ERROR_SIZE] = {};
};

// Sets what the whole-answer and the streaming request share. The request must outlive the
// transfer, since its body is not copied. On an error the parts already made are freed by the
// owners in out.
std::expected<void, OsError> prepare(const HttpRequest& request, Prepared& out) {
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    out.handle.reset(curl_easy_init());
    if (!out.handle) return std::unexpected(OsError("curl_easy_init failed"));
    CURL* curl = out.handle.get();
    for (const auto& header : request.headers) {
        const std::string line = header.name + ": " + header.value;
        // On failure curl_slist_append returns null and leaves the old list intact, still owned by
        // out.headers.
        curl_slist* grown = curl_slist_append(out.headers.get(), line.c_str());
        if (!grown) return std::unexpected(OsError("curl_slist_append failed"));
        (void)out.headers.release();
        // Appending to a list that is not empty returns the same head again. Without the release
        // above, reset would free the very list it is about to own.
        out.headers.reset(grown);
    }
    // libcurl would otherwise send "Expect: 100-continue" for larger bodies and wait for it.
    if (curl_slist* grown = curl_slist_append(out.headers.get(), "Expect:")) {
        (void)out.headers.release();
        out.headers.reset(grown);
    }
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // threads: no SIGALRM for timeouts
    // A 3xx answer is handed back like any other status, with its Location header in the list.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.limits.connect.count()));
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // CURLOPT_CUSTOMREQUEST changes only the method word. Without NOBODY libcurl would still wait
    // for the body that a HEAD answer announces but never carries.
    if (request.method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    if (!request.body.empty()) {
        // libcurl keeps this pointer instead of copying. The explicit size lets the body contain
        // NUL bytes, where libcurl would otherwise measure it with strlen.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, out.headers.get());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, out.detail);
    return {};
}

// Gives 0 when no status line has been received.
std::uint32_t status_of(CURL* curl) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return static_cast<std::uint32_t>(status);
}

// The stream's state, reached from libcurl's callbacks.
struct Stream {
    // Set before the transfer starts; give_head needs it to read the status while the transfer is
    // still running.
    CURL* curl = nullptr;
    const HttpStreamHandler* handler = nullptr;
    std::chrono::milliseconds stall{};
    HttpHead head;
    bool head_given = false;
    bool stalled = false;
    bool aborted = false;
    // Starts at construction, so the time spent connecting and waiting for the first body byte
    // counts towards the stall limit too.
    std::chrono::steady_clock::time_point last_piece = std::chrono::steady_clock::now();

    // Hands the head to the caller once, before the first body piece. A refusal sets aborted and
    // returns false on that call only; repeated calls return true, so callers must look at aborted
    // as well.
    bool give_head() {
        if (head_given) return true;
        head_given = true;
        head.status = status_of(curl);
        if (handler->on_head && !handler->on_head(head)) aborted = true;
        return !aborted;
    }
};

std::size_t stream_body(char* data, std::size_t size, std::size_t count, void* out) {
    auto& stream = *static_cast<Stream*>(out);
    stream.last_piece = std::chrono::steady_clock::now();
    // Returning 0 for a piece that holds data stops the transfer with a write error; the aborted
    // flag later tells this stop from a real failure.
    if (!stream.give_head()) return 0;
    if (stream.handler->on_body_piece &&
        !stream.handler->on_body_piece(std::string_view(data, size * count))) {
        stream.aborted = true;
        return 0;
    }
    return size * count;
}

// libcurl calls this about once a second even when nothing arrives, which is what makes a silent
// connection noticeable. A result other than 0 ends the transfer.
int stream_progress(void* out, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& stream = *static_cast<Stream*>(out);
    // With a limit of 30 s, a check at exactly 30 s lets the transfer go on; the next one, about a
    // second later, stops it.
    if (std::chrono::steady_clock::now() - stream.last_piece > stream.stall) {
        stream.stalled = true;
        return 1;
    }
    return 0;
}

}  // namespace

HttpFailure http_failure(const OsError& error) {
    // The HTTP_ values and libcurl's codes share one number field, so the values listed here must
    // all differ; two equal case labels would not compile.
    switch (error.code) {
        case HTTP_STALLED:
            return HttpFailure::stalled;
        case HTTP_ABORTED:
            return HttpFailure::aborted;
        case HTTP_REDIRECT_REFUSED:
            return HttpFailure::redirect;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
            return HttpFailure::connect;
        case CURLE_OPERATION_TIMEDOUT:
            return HttpFailure::timeout;
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_SSL_CONNECT_ERROR:
            return HttpFailure::transfer;
        default:
            return HttpFailure::other;
    }
}

std::expected<HttpResponse, OsError> detail::http_send_once(const HttpRequest& request) {
    Prepared prepared;
    if (auto ready = prepare(request, prepared); !ready) return std::unexpected(ready.error());
    CURL* curl = prepared.handle.get();
    HttpResponse response;
    // Covers the whole request, connecting included, unlike the connect limit set in prepare.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.limits.total.count()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, append_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response.headers);
    // CURLE_OK means only that an answer came through whole. A 404 or 500 is also returned as a
    // response, and the caller has to look at the status.
    if (const CURLcode code = curl_easy_perform(curl); code != CURLE_OK)
        return std::unexpected(curl_error(code, prepared.detail));
    response.status = status_of(curl);
    return response;
}

// No total time limit is set, so a stream may run for as long as pieces keep arriving within the
// stall limit. The handler is used by pointer and is called on this thread, inside
// curl_easy_perform.
std::expected<void, OsError> detail::http_stream_once(const HttpRequest& request,
                                                      std::chrono::milliseconds stall,
                                                      const HttpStreamHandler& handler) {
    Prepared prepared;
    if (auto ready = prepare(request, prepared); !ready) return std::unexpected(ready.error());
    CURL* curl = prepared.handle.get();
    Stream stream;
    stream.curl = curl;
    stream.handler = &handler;
    stream.stall = stall;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, stream_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &stream);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, append_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &stream.head.headers);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, stream_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stream);
    const CURLcode code = curl_easy_perform(curl);
    // The flags are checked before the code: libcurl reports these stops as an aborted callback or
    // a write error, which http_failure would sort under other.
    if (stream.stalled)
        return std::unexpected(OsError("no data received within the stall limit", HTTP_STALLED));
    if (stream.aborted) return std::unexpected(OsError("stopped by the caller", HTTP_ABORTED));
    if (code != CURLE_OK) return std::unexpected(curl_error(code, prepared.detail));
    // An answer without a body never reaches stream_body, so its head is delivered here. After a
    // body this call returns true at once.
    if (!stream.give_head()) return std::unexpected(OsError("stopped by the caller", HTTP_ABORTED));
    return {};
}

}  // namespace velto_os
