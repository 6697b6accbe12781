// The HTTP client facility against a small server on 127.0.0.1 in the test process: libcurl
// natively, WinHTTP in the Windows build under Wine.
#include "velto-platform/os/http_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "test-support/local_http_server.hpp"

namespace velto_os {
namespace {

using dravel_test::HttpAnswer;
using dravel_test::HttpRequestSeen;
using namespace std::chrono_literals;

// "/hop/N" redirects to "/hop/N-1" down to "/hop/0"; "/a" to "/e?q=1" is a chain of the five
// redirect statuses, each with another form of address.
std::optional<std::pair<unsigned, std::string>> redirect_of(const std::string& target,
                                                            const std::string& origin) {
    // "/hop/0" is left out so that the chain ends in an ordinary answer. From "/hop/6", substr(5)
    // gives "6" and the new address is "/hop/5", so "/hop/N" takes exactly N redirects. std::stoi
    // throws if no number follows the prefix.
    if (target.starts_with("/hop/") && target != "/hop/0")
        return std::pair{302u, "/hop/" + std::to_string(std::stoi(target.substr(5)) - 1)};
    if (target == "/a") return std::pair{301u, "http://" + origin + "/b"};
    if (target == "/b") return std::pair{302u, std::string("/dir/c?x=1")};
    // The relative "d" replaces the last segment and drops the query, so "/dir/c?x=1" leads to
    // "/dir/d", the target the next line waits for.
    if (target == "/dir/c?x=1") return std::pair{303u, std::string("d")};
    if (target == "/dir/d") return std::pair{307u, "//" + origin + "/e"};
    // A bare query keeps the path "/e", and a fragment is not sent to a server. The next target is
    // therefore "/e?q=1", which matches nothing here and ends the chain.
    if (target == "/e") return std::pair{308u, std::string("?q=1#part")};
    return std::nullopt;
}

// Answers by path: "/echo" gives back the request line, the Content-Type and the body; "/status"
// answers 404 with a body; "/silent" accepts the request and never answers.
class LocalServer {
  public:
    // The handler holds `this`, so the object must stay at its address for as long as `server_`
    // can call it.
    LocalServer()
        : server_([this](const HttpRequestSeen& request) { return answer_to(request); }) {}
    [[nodiscard]] std::string url(std::string_view path) const { return server_.url(path); }

  private:
    HttpAnswer answer_to(const HttpRequestSeen& request) const {
        if (request.path == "/silent") return {.delivery = dravel_test::HttpDelivery::silent};
        // Matched on the target with its query, not on the path: "/e" must redirect while "/e?q=1"
        // must not, or the chain would never end.
        if (auto hop = redirect_of(request.target, server_.authority()))
            return {.status = hop->first, .body = "moved", .location = hop->second};
        if (request.path == "/status")
            return {.status = 404, .body = "missing", .headers = {{"X-Test", "yes"}}};
        // Every path not handled above lands here, not only "/echo". That is how "/e?q=1" and
        // "/hop/0" show in their body which request finally arrived.
        const std::string type = request.header("Content-Type").value_or("(none)");
        return {.body = request.request_line + "\n" + type + "\n" + request.body};
    }

    dravel_test::LocalHttpServer server_;
};

// Fields not set here, such as the headers and `max_redirects`, keep the defaults of HttpRequest;
// a test that needs them sets them afterwards.
HttpRequest request_to(std::string method, std::string url, std::string body = {},
                       HttpLimits limits = {}) {
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.body = std::move(body);
    request.limits = limits;
    return request;
}

TEST(HttpClient, PostsTheBodyAndReadsTheWholeAnswer) {
    LocalServer server;
    std::string body = "part one\r\n";
    // Built with a count because a "\0" literal would add nothing. With the 10 bytes before it,
    // the body is 100,011 bytes, and one cut at the NUL or at the first read would fail the
    // comparison.
    body += std::string(1, '\0') + std::string(100'000, 'x');  // bytes, not text
    HttpRequest request = request_to("POST", server.url("/echo?from=app&version=1.0.0"), body);
    request.headers = {{"Content-Type", "multipart/form-data; boundary=b"}};
    auto response = http_send(request);
    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(response->status, 200u);
    EXPECT_EQ(response->body,
              "POST /echo?from=app&version=1.0.0 HTTP/1.1\n"
              "multipart/form-data; boundary=b\n" +
                  body);
}

TEST(HttpClient, AnErrorStatusIsAnAnswerWithItsHeaders) {
    LocalServer server;
    auto response = http_send(request_to("GET", server.url("/status")));
    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(response->status, 404u);
    EXPECT_EQ(response->body, "missing");
    // Looks for one header among whatever others the server sends, so additional ones do not break
    // the test.
    EXPECT_THAT(response->headers, ::testing::Contains(HttpHeader{"X-Test", "yes"}));
}

TEST(HttpClient, FailuresAreErrorsWithinTheLimits) {
    LocalServer server;
    const auto started = std::chrono::steady_clock::now();
    // The connection itself succeeds, so only the total limit of 500 ms can end this call; the 5 s
    // checked below leaves room for a busy machine.
    auto silent =
        http_send(request_to("POST", server.url("/silent"), "x", {.connect = 2s, .total = 500ms}));
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(silent.has_value()) << "a server that never answers fails the call";
    EXPECT_FALSE(silent.error().message.empty());
    EXPECT_LT(waited, 5s) << "the total limit bounds the wait";

    // The address of a server that is destroyed at the end of the block, so that nothing is left
    // to accept the connection.
    std::string closed_port;
    {
        LocalServer gone;
        closed_port = gone.url("/echo");
    }
    auto refused = http_send(request_to("GET", closed_port, "", {.connect = 2s, .total = 5s}));
    ASSERT_FALSE(refused.has_value());
    EXPECT_FALSE(refused.error().message.empty());

    // libcurl can read file addresses itself, so the scheme has to be refused for this to fail on
    // a machine where the file exists.
    auto not_http = http_send(request_to("GET", "file:///etc/hostname"));
    EXPECT_FALSE(not_http.has_value()) << "only http and https";
}

TEST(HttpClient, FollowsRedirectsOfEveryKindUpToTheLimit) {
    LocalServer server;
    HttpRequest request = request_to("GET", server.url("/a"));
    // The chain from "/a" has exactly five redirects (301, 302, 303, 307, 308), which shows that
    // the limit itself is still allowed.
    request.max_redirects = 5;
    auto followed = http_send(request);
    ASSERT_TRUE(followed.has_value()) << followed.error().message;
    EXPECT_EQ(followed->status, 200u);
    EXPECT_THAT(followed->body, ::testing::StartsWith("GET /e?q=1 HTTP/1.1\n"));
    // The final address is reported without the "#part" of the last redirect.
    EXPECT_EQ(followed->url, server.url("/e?q=1"));

    // Six redirects against a limit of five: the fifth leads to "/hop/1", and the one refused is
    // its redirect to "/hop/0", which the message names.
    request.url = server.url("/hop/6");
    auto too_many = http_send(request);
    ASSERT_FALSE(too_many.has_value());
    EXPECT_EQ(http_failure(too_many.error()), HttpFailure::redirect);
    EXPECT_EQ(too_many.error().message, "too many redirects: more than 5, the last to /hop/0");

    // Without a limit the redirect is the answer.
    request.max_redirects = 0;
    // The redirect comes back untouched: its location is still relative, and the reported address
    // is the one asked for.
    auto kept = http_send(request);
    ASSERT_TRUE(kept.has_value()) << kept.error().message;
    EXPECT_EQ(kept->status, 302u);
    EXPECT_EQ(header_value(kept->headers, "location"), "/hop/5");
    EXPECT_EQ(kept->url, server.url("/hop/6"));
}

TEST(HttpClient, AStreamGetsOnlyTheLastAnswerOfItsRedirects) {
    LocalServer server;
    HttpRequest request = request_to("GET", server.url("/hop/5"));
    request.max_redirects = 5;
    std::vector<HttpHead> heads;
    std::string body;
    HttpStreamHandler handler;
    handler.on_head = [&](const HttpHead& head) {
        heads.push_back(head);
        return true;
    };
    // The body may come in several pieces, so they are joined before the check. Had the "moved"
    // body of a redirect been passed on, the text would not start with the last request line.
    handler.on_body_piece = [&](std::string_view piece) {
        body += piece;
        return true;
    };
    auto streamed = http_stream(request, 5s, handler);
    ASSERT_TRUE(streamed.has_value()) << streamed.error().message;
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].status, 200u);
    EXPECT_EQ(heads[0].url, server.url("/hop/0"));
    EXPECT_THAT(body, ::testing::StartsWith("GET /hop/0 HTTP/1.1\n"));

    // The handler still refers to this vector, so the head of the first call must go before the
    // check that the refused chain delivers none, not even that of its last redirect.
    heads.clear();
    request.url = server.url("/hop/6");
    auto too_many = http_stream(request, 5s, handler);
    ASSERT_FALSE(too_many.has_value());
    EXPECT_EQ(http_failure(too_many.error()), HttpFailure::redirect);
    EXPECT_TRUE(heads.empty());
}

// Works on the addresses alone, without a server. A relative location loses its fragment and
// replaces the last path segment: "next.exe#x" seen from "/dl/setup.exe" gives "/dl/next.exe".
// Going from http to https is allowed, the reverse is not, and the scheme is compared without
// regard to case while its spelling is kept.
TEST(HttpClient, RedirectTargetsAreResolvedAndHttpsNeverLeadsToHttp) {
    struct Case {
        const char* from;
        const char* location;
        std::string expected;  // the address, or the refusal's text
    };
    const Case cases[] = {
        {"https://dravel.app/dl/setup.exe", "https://cdn.dravel.app/s.exe",
         "https://cdn.dravel.app/s.exe"},
        {"https://dravel.app/dl/setup.exe?v=1", "/other", "https://dravel.app/other"},
        {"https://dravel.app/dl/setup.exe", "next.exe#x", "https://dravel.app/dl/next.exe"},
        {"https://dravel.app", "next.exe", "https://dravel.app/next.exe"},
        {"https://dravel.app/dl/a?x", "?y", "https://dravel.app/dl/a?y"},
        {"https://dravel.app/dl/a", "//cdn.dravel.app/b", "https://cdn.dravel.app/b"},
        {"http://127.0.0.1:8080/a", "HTTPS://dravel.app/b", "HTTPS://dravel.app/b"},
        {"http://127.0.0.1:8080/a", "http://127.0.0.1:9090/b", "http://127.0.0.1:9090/b"},
        {"https://dravel.app/a", "http://dravel.app/b",
         "redirect from https to http refused: http://dravel.app/b"},
        {"https://dravel.app/a", "HTTP://dravel.app/b",
         "redirect from https to http refused: HTTP://dravel.app/b"},
        {"https://dravel.app/a", "file:///etc/passwd",
         "redirect to an address that is not http or https: file:///etc/passwd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.location);
        auto to = redirect_target(c.from, c.location);
        // Address and refusal text share one field, so a case that wrongly succeeds or fails shows
        // up here as a different string.
        EXPECT_EQ(to ? *to : to.error().message, c.expected);
        if (!to) {
            EXPECT_EQ(http_failure(to.error()), HttpFailure::redirect);
        }
    }
}

}  // namespace
}  // namespace velto_os
