// The local server with real clients over 127.0.0.1: the refusals of both endpoints, sessions
// with their liveness, displacement and answers, and the engine's own requests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "velto-engine/socket_server/send_request.hpp"
#include "velto-engine/socket_server/server_token.hpp"
#include "velto-engine/tests/socket_support/socket_clients.hpp"
#include "velto-engine/tests/socket_support/test_server.hpp"
#include "velto-lib/async/time.hpp"
#include "velto-lib/log/capture_logs.hpp"

namespace velto_engine::socket_server {
namespace {

using testing::BeastClient;
using testing::Headers;
using testing::http_exchange;
using testing::RawWsClient;
using testing::TestServer;
using testing::upgrade_headers;
using velto_lib::json::Json;
using namespace std::chrono_literals;

// The registry holds one session per origin, so clients that connect with this same value compete
// for one place.
const std::string ORIGIN(UI_ORIGIN);

// Origin and token are valid here, so a case that passes another content type is judged on that
// alone.
Headers http_headers(const std::string& content_type = "application/json") {
    return {{"origin", ORIGIN}, {"token", server_token()}, {"Content-Type", content_type}};
}

// Without an id the request_id member is left out entirely, not written as null. The method inside
// the text is the one that selects the route: it stays GET even when the text travels in an HTTP
// POST.
std::string request_text(const std::string& path, Json data, std::optional<std::uint64_t> id) {
    Json headers = Json::object();
    if (id) headers["request_id"] = *id;
    return Json{{"path", path}, {"method", "GET"}, {"data", data}, {"headers", headers}}.dump();
}

// A read that brought nothing becomes a null value, so the comparison that follows fails instead
// of the parser being given no text.
Json parsed(const std::optional<std::string>& text) {
    return text ? Json::parse(*text) : Json();
}

// Returns a token that differs from the given one in the case of its first letter only: "7a-Q"
// becomes "7A-Q". The length stays the same, so a comparison that ignores case would wrongly
// accept it.
std::string wrong_case(std::string token) {
    for (char& c : token) {
        // The character functions are undefined for negative values other than EOF, and char may
        // be signed, hence the casts.
        if (std::islower(static_cast<unsigned char>(c))) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return token;
        }
        if (std::isupper(static_cast<unsigned char>(c))) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return token;
        }
    }
    // A token without a single letter has no case to change, so it is made different by one more
    // character.
    return token + "x";
}

// A match needs the whole token: another case, a missing first character and an empty string are
// each refused.
TEST(ServerToken, HasItsLengthAndAlphabetAndNeverChanges) {
    const std::string token = server_token();
    EXPECT_EQ(token.size(), 21u);
    EXPECT_EQ(
        token.find_first_not_of("_-0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"),
        std::string::npos);
    // Clients are given the token once and compare against it later, so a second call must return
    // the same value.
    EXPECT_EQ(server_token(), token);
    EXPECT_TRUE(token_matches(token));
    EXPECT_FALSE(token_matches(wrong_case(token)));
    EXPECT_FALSE(token_matches(token.substr(1)));
    EXPECT_FALSE(token_matches(""));
}

// One row of the HTTP table: the exchange to make and what has to come back. An empty allow means
// that the header is not checked.
struct HttpCase {
    const char* name;
    std::string method;
    std::string target;
    Headers headers;
    std::string body;
    unsigned status;
    std::string answer;  // exact body, or a prefix when it ends in "…"
    std::string allow = {};
};

// JSON permits white space after the value, so the padding changes the size of the body but not
// its meaning. The size must be at least the length of the bare request, or the unsigned
// subtraction wraps round.
std::string padded_request(std::size_t size) {
    std::string body = request_text("/vle/echo", Json::object(), 1);
    body.append(size - body.size(), ' ');
    return body;
}

// Built by a function because the rows need the token, which is known only at run time.
std::vector<HttpCase> http_cases() {
    const std::string token = server_token();
    // A request that would succeed by itself, so the rows that carry it and are refused owe that
    // to their path, method or headers.
    const std::string ok = request_text("/vle/echo", Json{{"n", 1}}, 3);
    // The status speaks for the exchange and the code in the body for the route: an unknown route
    // is still a 200, with code 404 inside. Over HTTP the request id is not copied into the
    // answer, so the echo of request 3 has empty headers. The two size rows lie one byte apart, at
    // 2097152 bytes, which is accepted, and 2097153, which is not.
    return {
        {"get_on_http", "GET", "/http", http_headers(), "", 405, "", "POST"},
        {"post_on_ws", "POST", "/ws", http_headers(), ok, 405, "", "GET"},
        {"head_on_ws", "HEAD", "/ws", upgrade_headers(ORIGIN, token), "", 405, "", "GET"},
        {"other_path", "GET", "/", {}, "", 404, ""},
        {"http_with_slash", "POST", "/http/", http_headers(), ok, 404, ""},
        {"no_origin",
         "POST",
         "/http",
         {{"token", token}, {"Content-Type", "application/json"}},
         ok,
         400,
         ""},
        {"no_token",
         "POST",
         "/http",
         {{"origin", ORIGIN}, {"Content-Type", "application/json"}},
         ok,
         400,
         ""},
        {"token_above_126",
         "POST",
         "/http",
         {{"origin", ORIGIN}, {"token", token + "\xC3\xA9"}, {"Content-Type", "application/json"}},
         ok,
         400,
         ""},
        {"empty_token",
         "POST",
         "/http",
         {{"origin", ORIGIN}, {"token", ""}, {"Content-Type", "application/json"}},
         ok,
         401,
         ""},
        {"token_other_case",
         "POST",
         "/http",
         {{"origin", ORIGIN}, {"token", wrong_case(token)}, {"Content-Type", "application/json"}},
         ok,
         401,
         ""},
        {"text_plain", "POST", "/http", http_headers("text/plain"), ok, 415,
         "Expected request with `Content-Type: application/json`"},
        {"no_content_type",
         "POST",
         "/http",
         {{"origin", ORIGIN}, {"token", token}},
         ok,
         415,
         "Expected request with `Content-Type: application/json`"},
        {"json_with_charset", "POST", "/http", http_headers("application/json; charset=utf-8"), ok,
         200, R"({"code":0,"kind":"Ok","headers":{},"data":{"data":{"n":1}}})"},
        {"plus_json", "POST", "/http", http_headers("application/vnd.dravel+json"), ok, 200,
         R"({"code":0,"kind":"Ok","headers":{},"data":{"data":{"n":1}}})"},
        {"body_at_limit", "POST", "/http", http_headers(), padded_request(2 * 1024 * 1024), 200,
         R"({"code":0,"kind":"Ok","headers":{},"data":{"data":{}}})"},
        {"body_above_limit", "POST", "/http", http_headers(), padded_request(2 * 1024 * 1024 + 1),
         413, "Failed to buffer the request body: length limit exceeded"},
        {"truncated_json", "POST", "/http", http_headers(), R"(["/vle/echo", "GET")", 400,
         "Failed to parse the request body as JSON: …"},
        {"empty_object", "POST", "/http", http_headers(), "{}", 422,
         "Failed to deserialize the JSON body into the target type: …"},
        {"unknown_route", "POST", "/http", http_headers(), request_text("/vle/none", {}, 9), 200,
         R"({"code":404,"kind":"NotFound","headers":{},"data":{}})"},
        {"answer_headers_as_the_route_made_them", "POST", "/http", http_headers(),
         request_text("/vle/answer-headers", {}, 9), 200,
         R"({"code":0,"kind":"Ok","headers":{"request_id":"mine","kept":true},"data":{}})"},
    };
}

// All rows run against one server, so a refusal must also leave it able to answer the rows that
// follow.
TEST(LocalServerHttp, AnswersEveryStatusOfItsTable) {
    TestServer server;
    ASSERT_NE(server.port(), 0);
    for (const HttpCase& c : http_cases()) {
        SCOPED_TRACE(c.name);
        auto answer = http_exchange(server.port(), c.method, c.target, c.headers, c.body);
        EXPECT_EQ(answer.status, c.status);
        // The closing "…" takes three bytes in UTF-8, so cutting three characters off the string
        // leaves the fixed prefix.
        if (c.answer.ends_with("…")) {
            EXPECT_THAT(answer.body,
                        ::testing::StartsWith(c.answer.substr(0, c.answer.size() - 3)));
            // The parser's own explanation has to follow the prefix. Its wording is left open, but
            // it may not be missing.
            EXPECT_GT(answer.body.size(), c.answer.size() - 3);
        } else if (c.method != "HEAD") {
            EXPECT_EQ(answer.body, c.answer);
        }
        // The rows answered with 405 name the one method their path takes.
        if (!c.allow.empty()) {
            EXPECT_EQ(answer.headers["allow"], c.allow);
        }
        // Refusals with a text are plain text; those with an empty body have their content type
        // left unchecked.
        if (c.status == 200) {
            EXPECT_EQ(answer.headers["content-type"], "application/json");
        } else if (!c.answer.empty()) {
            EXPECT_EQ(answer.headers["content-type"], "text/plain; charset=utf-8");
        }
    }
    // Many of these exchanges carried a valid origin and token, yet none of them may register a
    // session.
    EXPECT_FALSE(server.session_of(ORIGIN));
}

TEST(LocalServerHttp, RefusalsLogTheirWarningButNeverTheToken) {
    TestServer server;
    // The trace level lets a token show up in the most detailed lines too. Of the three exchanges
    // below only the last carries the real token, so it is the one that could leak it.
    velto_lib::log::CaptureLogs logs(velto_lib::log::Level::trace);
    (void)http_exchange(server.port(), "POST", "/http", {{"token", "x"}}, "{}");
    (void)http_exchange(server.port(), "POST", "/http", {{"origin", ORIGIN}, {"token", "x"}}, "{}");
    (void)http_exchange(server.port(), "POST", "/http", http_headers(),
                        request_text("/vle/echo", {}, 1));
    // Other lines may be logged under this target as well, so the two warnings only have to be
    // among them.
    EXPECT_THAT(logs.messages("velto_engine::socket_server"),
                ::testing::IsSupersetOf({"origin and token is required", "invalid token"}));
    // Lines of every captured target are searched, not just those of the server.
    for (const auto& line : logs.lines())
        EXPECT_EQ(line.message.find(server_token()), std::string::npos);
}

// A refused upgrade; unlike in the HTTP table, the body is always compared in full.
struct UpgradeCase {
    const char* name;
    Headers headers;
    unsigned status;
    std::string body;
};

TEST(LocalServerWs, HandshakeRefusalsOpenNoSession) {
    TestServer server;
    const std::string token = server_token();
    // Starts from a complete, valid upgrade and takes one header away, so the refusal can only
    // come from that header. The name is compared exactly: one spelled differently from
    // upgrade_headers would remove nothing and the upgrade would stay valid.
    auto without = [&](const std::string& name) {
        Headers h = upgrade_headers(ORIGIN, token);
        std::erase_if(h, [&](const auto& f) { return f.first == name; });
        return h;
    };
    // The counterpart that keeps the header but gives it another value, with the same exact match
    // on the name.
    auto replaced = [&](const std::string& name, const std::string& value) {
        Headers h = upgrade_headers(ORIGIN, token);
        for (auto& f : h)
            if (f.first == name) f.second = value;
        return h;
    };
    const UpgradeCase cases[] = {
        {"no_connection", without("Connection"), 400,
         "Connection header did not include 'upgrade'"},
        {"connection_keep_alive", replaced("Connection", "keep-alive"), 400,
         "Connection header did not include 'upgrade'"},
        {"no_upgrade", without("Upgrade"), 400, "`Upgrade` header did not include 'websocket'"},
        {"version_12", replaced("Sec-WebSocket-Version", "12"), 400,
         "`Sec-WebSocket-Version` header did not include '13'"},
        {"no_key", without("Sec-WebSocket-Key"), 400, "`Sec-WebSocket-Key` header missing"},
        {"no_origin", without("origin"), 400, ""},
        {"wrong_token", replaced("token", wrong_case(token)), 401, ""},
        {"empty_token", replaced("token", ""), 401, ""},
    };
    // A plain HTTP exchange is used instead of a WebSocket client, because a refusal is an
    // ordinary response whose status and body can be read.
    for (const UpgradeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = http_exchange(server.port(), "GET", "/ws", c.headers);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
    }
    // The refused upgrades named the usual origin, so a session opened by mistake would be found
    // under it.
    EXPECT_FALSE(server.session_of(ORIGIN));
}

// The accept value is derived from the key's text as it was sent. A regular key has 24 characters,
// the base64 form of 16 bytes; a longer one is taken too and must get the value for its full text.
TEST(LocalServerWs, KeysOf24And28CharactersGetTheirOwnAcceptValue) {
    TestServer server;
    const std::pair<std::string, std::string> keys[] = {
        {"dGhlIHNhbXBsZSBub25jZQ==", "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="},
        {"YWJjZGVmZ2hpamtsbW5vcHFyc3R1", "gvn4MkxIJdFxeoUydLKrqyjsezM="},
    };
    for (const auto& [key, accept] : keys) {
        SCOPED_TRACE(key);
        auto client =
            RawWsClient::connect(server.port(), upgrade_headers(ORIGIN, server_token(), key));
        ASSERT_TRUE(client);
        EXPECT_EQ(client->handshake_headers().at("sec-websocket-accept"), accept);
        // The echo shows that the connection really works after the handshake, not just that the
        // header was right.
        ASSERT_TRUE(client->send_frame(1, request_text("/vle/echo", Json{{"k", key}}, 5)));
        auto frame = client->read_frame();
        ASSERT_TRUE(frame);
        // The outer data belongs to the response, the inner one is the echo route's wrapper around
        // the request's data.
        EXPECT_EQ(Json::parse(frame->payload)["data"]["data"]["k"], key);
    }
}

// Requests of one session run side by side: the slow one is sent first but answered last. A client
// therefore has to pair answers by id, not by order.
TEST(LocalServerWs, AnswersCarryTheirRequestIdEvenOutOfOrder) {
    TestServer server;
    auto client = BeastClient::connect(server.port(), ORIGIN, server_token());
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->send_text(request_text("/vle/slow", Json{{"which", "slow"}}, 11)));
    ASSERT_TRUE(client->send_text(request_text("/vle/echo", Json{{"which", "fast"}}, 12)));
    const Json first = parsed(client->read_text());
    const Json second = parsed(client->read_text());
    // Id 12 was sent second and must arrive first, complete with its own data.
    EXPECT_EQ(first, Json::parse(R"({"code":0,"kind":"Ok","headers":{"request_id":12},)"
                                 R"("data":{"data":{"which":"fast"}}})"));
    EXPECT_EQ(second["headers"]["request_id"], 11);
    EXPECT_EQ(second["data"]["data"]["which"], "slow");
}

// This route sets a request_id of its own, "mine", which an HTTP client gets to see. On a session
// the id of the request, 21, takes its place, and the route's other header survives.
TEST(LocalServerWs, TheAnswerTakesTheRequestIdInPlaceOfTheRoutes) {
    TestServer server;
    auto client = BeastClient::connect(server.port(), ORIGIN, server_token());
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->send_text(request_text("/vle/answer-headers", {}, 21)));
    EXPECT_EQ(client->read_text(),
              R"({"code":0,"kind":"Ok","headers":{"request_id":21,"kept":true},"data":{}})");
    // An answer for an unknown route carries the id as well, or the client could not tell which
    // request failed.
    ASSERT_TRUE(client->send_text(request_text("/vle/none", {}, 22)));
    EXPECT_EQ(client->read_text(),
              R"({"code":404,"kind":"NotFound","headers":{"request_id":22},"data":{}})");
}

// An id is usable when it is a non-negative whole number. A missing one, the string "7" and -1
// each log the same error and leave the client without an answer.
TEST(LocalServerWs, RequestsWithoutUsableIdRunButGetNoAnswer) {
    TestServer server;
    velto_lib::log::CaptureLogs logs(velto_lib::log::Level::error);
    auto client = BeastClient::connect(server.port(), ORIGIN, server_token());
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->send_text(request_text("/vle/echo", {}, std::nullopt)));
    ASSERT_TRUE(client->send_text(
        R"({"path":"/vle/echo","method":"GET","data":{},"headers":{"request_id":"7"}})"));
    ASSERT_TRUE(client->send_text(
        R"({"path":"/vle/echo","method":"GET","data":{},"headers":{"request_id":-1}})"));
    // Text that does not parse ends neither the session nor adds a fourth line to the errors
    // compared below.
    ASSERT_TRUE(client->send_text("not json at all"));
    // This request marks the end: the first answer read must be for id 8, so none of the four
    // texts before it was answered ahead of it.
    ASSERT_TRUE(client->send_text(request_text("/vle/echo", {}, 8)));
    EXPECT_EQ(parsed(client->read_text())["headers"]["request_id"], 8);
    EXPECT_THAT(logs.messages("velto_engine::socket_server::request_handler"),
                ::testing::ElementsAre("request id is required", "request id is required",
                                       "request id is required"));
}

// The raw client is used because the test must decide what is sent, and here it sends no ping at
// all.
TEST(LocalServerWs, AClientThatStopsPingingIsClosedAsDead) {
    TestServer server(300ms);
    auto client = RawWsClient::connect(server.port(), upgrade_headers(ORIGIN, server_token()));
    ASSERT_TRUE(client);
    ASSERT_TRUE(server.wait_for_session(ORIGIN));
    // The clock starts once the session has been seen in the registry, which is a little after its
    // period began. The lower bound is therefore 250 ms, not the full 300.
    const auto started = std::chrono::steady_clock::now();
    auto frame = client->read_frame(5s);
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(frame);
    // Opcode 8 is a close frame. Code 4002 lies in the range left to applications and tells a dead
    // session from a displaced one, which gets 4001.
    EXPECT_EQ(frame->opcode, 8);
    EXPECT_EQ(frame->close_code(), 4002);
    EXPECT_EQ(frame->close_reason(), "session is dead");
    // Registered with one heartbeat: the first check passes, the second finds none.
    EXPECT_GE(waited, 250ms);
    EXPECT_LE(waited, 2s);
    EXPECT_TRUE(client->wait_closed(3s));
    // By the time the connection has ended, the registry must have let go of the session too.
    EXPECT_FALSE(server.session_of(ORIGIN));
}

// Fifteen pings 100 ms apart last 1.5 s, five periods of 300 ms, with about three pings in each. A
// session that did not count them would have been closed long before the end.
TEST(LocalServerWs, AClientThatPingsStaysRegistered) {
    TestServer server(300ms);
    auto client = BeastClient::connect(server.port(), ORIGIN, server_token());
    ASSERT_TRUE(client);
    ASSERT_TRUE(server.wait_for_session(ORIGIN));
    const auto id = server.session_of(ORIGIN);
    for (int i = 0; i < 15; ++i) {
        ASSERT_TRUE(client->ping());
        std::this_thread::sleep_for(100ms);
    }
    // The same id shows that it is still the first session, not a new one under the same origin.
    EXPECT_EQ(server.session_of(ORIGIN), id);
    ASSERT_TRUE(client->send_text(request_text("/vle/echo", {}, 1)));
    EXPECT_TRUE(client->read_text());
}

TEST(LocalServerWs, AClientThatGoesAwayLeavesTheRegistryAtOnce) {
    // Far longer than the test: only the session's own end can remove it in time.
    TestServer server(60000ms);
    // The second round uses the same server and origin, so it also shows that a departed client
    // does not stand in the way of the next.
    for (const bool with_close_frame : {false, true}) {
        SCOPED_TRACE(with_close_frame ? "close frame" : "connection dropped");
        auto client = BeastClient::connect(server.port(), ORIGIN, server_token());
        ASSERT_TRUE(client);
        ASSERT_TRUE(server.wait_for_session(ORIGIN));
        if (with_close_frame) {
            client->close();
        } else {
            // Destroying the client ends the connection without a close frame, as a crashed
            // process would.
            client.reset();
        }
        // Five seconds against a period of sixty: the liveness check cannot be what removes the
        // session here.
        EXPECT_TRUE(server.wait_for_no_session(ORIGIN, 5s));
    }
}

TEST(LocalServerWs, ASecondClientOfTheOriginDisplacesTheFirst) {
    // The displaced client never answers the close, so its connection ends after the session's
    // grace; the second's first ping comes after that, within one period.
    TestServer server(3000ms);
    auto first = RawWsClient::connect(server.port(), upgrade_headers(ORIGIN, server_token()));
    ASSERT_TRUE(first);
    ASSERT_TRUE(server.wait_for_session(ORIGIN));
    const auto first_id = server.session_of(ORIGIN);
    auto second = BeastClient::connect(server.port(), ORIGIN, server_token());
    ASSERT_TRUE(second);
    // Passing the first id makes this wait for a different session. Without it the entry of the
    // first client would satisfy the wait at once.
    ASSERT_TRUE(server.wait_for_session(ORIGIN, first_id));
    const auto second_id = server.session_of(ORIGIN);
    // Session ids are handed out in sequence, and the refusal or displacement of a client does not
    // reuse one.
    EXPECT_EQ(*second_id, *first_id + 1);
    auto frame = first->read_frame(3s);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->opcode, 8);
    // Code 4001 tells the client that another took its name, so it is not mistaken for a missed
    // heartbeat.
    EXPECT_EQ(frame->close_code(), 4001);
    EXPECT_EQ(frame->close_reason(), "close the deprecated client with same name");
    EXPECT_TRUE(first->wait_closed(3s));
    // The first session's watchdog removes only its own entries (its next check, within 3 s).
    for (int i = 0; i < 35; ++i) {
        ASSERT_TRUE(second->ping());
        std::this_thread::sleep_for(100ms);
    }
    // If the first session's cleanup removed entries by origin alone, the second session would be
    // missing here.
    EXPECT_EQ(server.session_of(ORIGIN), second_id);
}

TEST(LocalServerWs, EngineRequestsCarryItsOriginAndTheirAnswerReachesTheCallbackOnce) {
    TestServer server;
    auto client = BeastClient::connect(server.port(), ORIGIN, server_token());
    ASSERT_TRUE(client);
    ASSERT_TRUE(server.wait_for_session(ORIGIN));
    std::promise<velto_lib::socket::VlResponse> answered;
    // Atomic because the callback runs on the server's side while the test reads the count from
    // its own thread.
    std::atomic<int> calls{0};
    auto request = velto_lib::socket::new_request(velto_lib::socket::RequestMethod::put,
                                                  "/vlb/window/activate", Json{{"window", "Hud"}});
    const auto id = *velto_lib::socket::get_request_id(request);
    send_request_to_registered_session(server.registry(), UI_ORIGIN, request,
                                       [&](velto_lib::socket::VlResponse response) {
                                           // A promise can be fulfilled only once and throws the
                                           // second time. The guard lets a repeated call show up
                                           // in the count instead.
                                           if (calls++ == 0)
                                               answered.set_value(std::move(response));
                                       });
    // The request as the client sees it: the engine's origin has been added and the id is the one
    // read beforehand.
    const Json sent = parsed(client->read_text());
    EXPECT_EQ(sent["headers"]["origin"], "velto_engine");
    EXPECT_EQ(sent["headers"]["request_id"], id);
    EXPECT_EQ(sent["path"], "/vlb/window/activate");
    const std::string reply = R"({"code":0,"kind":"Ok","headers":{"request_id":)" +
                              std::to_string(id) + R"(},"data":{"shown":true}})";
    ASSERT_TRUE(client->send_text(reply));
    // The same answer again. The first one used up the slot, so this one must find no callback.
    ASSERT_TRUE(client->send_text(reply));
    // The future may be fetched after the answer has arrived, since the promise keeps the value
    // until then.
    auto got = answered.get_future();
    ASSERT_EQ(got.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(got.get().data, (Json{{"shown", true}}));
    ASSERT_TRUE(client->send_text(request_text("/vle/echo", {}, 1)));  // both replies were read
    EXPECT_TRUE(client->read_text());
    // Checked only after the echo came back, because a second call could otherwise still be on its
    // way.
    EXPECT_EQ(calls.load(), 1);
}

TEST(LocalServerWs, AnswerSlotsEndWithTheirSession) {
    TestServer server;
    auto client = BeastClient::connect(server.port(), ORIGIN, server_token());
    ASSERT_TRUE(client);
    ASSERT_TRUE(server.wait_for_session(ORIGIN));
    send_request_to_registered_session(
        server.registry(), UI_ORIGIN,
        velto_lib::socket::new_request(velto_lib::socket::RequestMethod::put, "/vlb/x"),
        [](velto_lib::socket::VlResponse) {});
    // Reading the request first makes sure that it was delivered before the client leaves without
    // answering it.
    ASSERT_TRUE(client->read_text());
    client->close();
    bool empty = false;
    // The session ends on the server's side some time after the close, so the map is polled, for
    // about 5 s at most. A lock that is taken at that moment counts as not empty yet and is tried
    // again.
    for (int i = 0; i < 1000 && !empty; ++i) {
        auto pending = server.registry()->pending.try_lock();
        empty = pending && (*pending)->empty();
        if (!empty) std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(empty);
}

// Stopping ends the taking of connections, not the sessions that are already open.
TEST(LocalServerWs, AfterTheStopOpenSessionsStayAndNoConnectionIsTaken) {
    auto server = std::make_unique<TestServer>();
    auto client = BeastClient::connect(server->port(), ORIGIN, server_token());
    ASSERT_TRUE(client);
    server->stop();
    // Status 0 is no HTTP status: the exchange got no response at all.
    EXPECT_EQ(http_exchange(server->port(), "GET", "/", {}).status, 0u);
    // Sent after the stop, so the answer shows that the open session still runs its routes.
    ASSERT_TRUE(client->send_text(request_text("/vle/echo", Json{{"after", "stop"}}, 4)));
    EXPECT_EQ(parsed(client->read_text())["data"]["data"]["after"], "stop");
}

// An HTTP exchange under way when the stop comes is answered, and the server ends as soon as it
// is: well before the drain's limit.
std::promise<void>* slow_exchange_entered = nullptr;
// A route is a plain function that can capture nothing, so it reaches the test's promise through
// the global pointer. The pointer must be set before a request arrives, and the route may run once
// per promise.
velto_lib::async::Task<request_handler::VlResponse> enter_then_answer_slowly(
    const request_handler::RequestContext& context) {
    // Signals before the sleep, so the test knows that the exchange is under way while 300 ms of
    // it are still to come.
    slow_exchange_entered->set_value();
    co_await velto_lib::async::sleep_for(300ms);  // the exchange's own work
    co_return request_handler::respond(velto_lib::socket::OK, Json{{"data", context.request.data}});
}
// Given to the server in place of its usual routes, so that /vle/slow reports its start.
constexpr request_handler::Route SLOW_ROUTES[] = {
    {request_handler::RequestMethod::get, "/vle/slow", enter_then_answer_slowly},
};

TEST(LocalServerHttp, TheStopWaitsForAnExchangeUnderWayAndEndsWhenItIsAnswered) {
    std::promise<void> entered;
    // Set before the server exists, so no request can find the pointer null.
    slow_exchange_entered = &entered;
    TestServer server(LIVENESS_PERIOD, SLOW_ROUTES);
    ASSERT_NE(server.port(), 0);
    // The exchange blocks until it is answered, so it gets a thread of its own while this one
    // stops the server.
    auto exchange = std::async(std::launch::async, [&] {
        return http_exchange(server.port(), "POST", "/http", http_headers(),
                             request_text("/vle/slow", Json{{"n", 7}}, 1));
    });
    // Stopping before the route was entered would test an idle server, so the test waits for the
    // signal first.
    ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready)
        << "the exchange never reached its route";
    const auto started = std::chrono::steady_clock::now();
    server.stop();
    const auto took = std::chrono::steady_clock::now() - started;
    // The route needs about 300 ms. A stop that always sat out the drain would take the whole
    // limit and fail here.
    EXPECT_LT(took, DRAIN_LIMIT) << "the stop waited for the drain's limit, not for the exchange";
    ASSERT_EQ(exchange.wait_for(10s), std::future_status::ready);
    const auto answer = exchange.get();
    EXPECT_EQ(answer.status, 200u);
    // The answer has to be complete: the stop may neither cut the exchange short nor replace its
    // result.
    EXPECT_EQ(answer.body, R"({"code":0,"kind":"Ok","headers":{},"data":{"data":{"n":7}}})");
    // The promise is local to this test, so the pointer must not outlive it.
    slow_exchange_entered = nullptr;
}

// Liveness is judged by whether the count is zero, so the count must never come back to zero
// through pings alone.
TEST(SessionRegistry, ExactlyTwoHundredFiftySixPingsBetweenChecksIsAlive) {
    RegistryState state;
    state.heartbeats.try_emplace(3);
    // The count is set by hand so that the sum below starts from zero, whatever a new entry begins
    // with.
    state.heartbeats.at(3).count.store(0);
    for (int i = 0; i < 256; ++i) (void)count_ping(state, 3);
    // 256 is where a counter of eight bits would be back at 0 and a busy client would look dead.
    // The exchange also resets the count, leaving a fresh start for the next step.
    EXPECT_EQ(state.heartbeats.at(3).count.exchange(0), 256u);
    state.heartbeats.at(3).count.store(std::numeric_limits<std::uint32_t>::max());
    // At its largest value the count stays put instead of wrapping to 0.
    EXPECT_EQ(count_ping(state, 3), std::numeric_limits<std::uint32_t>::max());
    EXPECT_NE(state.heartbeats.at(3).count.load(), 0u);
    // A ping for a session without an entry is reported as nullopt, which keeps it apart from a
    // count.
    EXPECT_EQ(count_ping(state, 4), std::nullopt);
}

}  // namespace
}  // namespace velto_engine::socket_server
