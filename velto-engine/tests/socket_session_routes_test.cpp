// Requests of routes that never block, answered on their session's own strand, beside routes
// that may block and run in tasks of their own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>

#include "velto-engine/socket_server/request_handler/route_groups.hpp"
#include "velto-engine/socket_server/server_token.hpp"
#include "velto-engine/tests/socket_support/socket_clients.hpp"
#include "velto-engine/tests/socket_support/test_server.hpp"
#include "velto-lib/async/time.hpp"
#include "velto-lib/fatal/fatal.hpp"
#include "velto-lib/log/capture_logs.hpp"

namespace velto_engine::socket_server {
namespace {

namespace rh = request_handler;
using testing::BeastClient;
using testing::TestServer;
using velto_lib::json::Json;
using namespace std::chrono_literals;

// Checks over real connections that requests on one WebSocket session are answered in the right
// order and that a failing one harms no other. The handlers echo, wait for a flag or throw, in
// task form and, save the slow one, as plain functions too. A test starts a server on ROUTES,
// sends through request_text and reads through next_answer. The flag slow_may_answer is shared by
// the tests, so its value carries over from one to the next.
const std::string ORIGIN(UI_ORIGIN);

velto_lib::async::Task<rh::VlResponse> echo(const rh::RequestContext& context) {
    co_return rh::respond(velto_lib::socket::OK, Json{{"data", context.request.data}});
}
// The slow route answers once the test lets it (or after 30 s), not after a time of its own: a
// loaded machine cannot make it pass the quick ones.
std::atomic<bool> slow_may_answer = false;
velto_lib::async::Task<rh::VlResponse> slow_echo(const rh::RequestContext& context) {
    // The deadline lets the task end by itself when a test stops before raising the flag. It is
    // far above the 5 s that next_answer waits, so it cannot pass for a release.
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!slow_may_answer.load() && std::chrono::steady_clock::now() < until)
        co_await velto_lib::async::sleep_for(5ms);  // poll interval
    co_return rh::respond(velto_lib::socket::OK, Json{{"data", context.request.data}});
}
velto_lib::async::Task<rh::VlResponse> stop_with_fatal(const rh::RequestContext&) {
    throw velto_lib::FatalError("a programming error");
    // This line is not reached, but it makes the function a coroutine: the exception then comes
    // out of the running task, not out of the call that creates it.
    co_return rh::respond(velto_lib::socket::OK);
}
velto_lib::async::Task<rh::VlResponse> throw_failure(const rh::RequestContext&) {
    throw std::runtime_error("it broke");
    co_return rh::respond(velto_lib::socket::OK);
}

// The same as plain functions, which a session calls without a task.
rh::VlResponse plain_echo(const rh::RequestContext& context) {
    return rh::respond(velto_lib::socket::OK, Json{{"data", context.request.data}});
}
rh::VlResponse plain_fatal(const rh::RequestContext&) {
    throw velto_lib::FatalError("a plain programming error");
}
rh::VlResponse plain_failure(const rh::RequestContext&) {
    throw std::runtime_error("it broke plainly");
}

// The slow route gives no Blocking value and so takes the default of Route; the others are marked
// as never blocking.
constexpr rh::Route ROUTES[] = {
    {rh::RequestMethod::get, "/vle/quick", echo, rh::Blocking::never},
    {rh::RequestMethod::get, "/vle/slow", slow_echo},
    {rh::RequestMethod::get, "/vle/quick-fatal", stop_with_fatal, rh::Blocking::never},
    {rh::RequestMethod::get, "/vle/quick-failure", throw_failure, rh::Blocking::never},
    rh::never_blocking<plain_echo>(rh::RequestMethod::get, "/vle/plain"),
    rh::never_blocking<plain_fatal>(rh::RequestMethod::get, "/vle/plain-fatal"),
    rh::never_blocking<plain_failure>(rh::RequestMethod::get, "/vle/plain-failure"),
};

// The id comes back in the answer's headers, which is how a test tells whose answer it reads. With
// "/vle/quick", {"n": 1} and 11 the text holds that path, method GET, data {"n": 1} and headers
// {"request_id": 11}.
std::string request_text(const std::string& path, Json data, std::uint64_t id) {
    return Json{
        {"path", path}, {"method", "GET"}, {"data", data}, {"headers", {{"request_id", id}}}}
        .dump();
}

// A read that fails or times out gives a JSON string instead of an object, so a comparison with a
// whole expected answer fails and prints that reason.
Json next_answer(BeastClient& client) {
    auto text = client.read_text(5s);
    return text ? Json::parse(*text) : Json("no answer within 5 s");
}

TEST(SessionRoutes, QuickAnswersComeInOrderAndPassASlowRequestSentBeforeThem) {
    TestServer server(LIVENESS_PERIOD, ROUTES);
    auto client = BeastClient::connect(server.port(), ORIGIN, server_token());
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->send_text(request_text("/vle/slow", Json{{"n", 0}}, 10)));
    // Ids 11 to 13 follow the slow request's 10, so an answer can be traced to its request even if
    // it comes out of turn.
    for (std::uint64_t i = 1; i <= 3; ++i)
        ASSERT_TRUE(client->send_text(request_text("/vle/quick", Json{{"n", i}}, 10 + i)));
    for (std::uint64_t i = 1; i <= 3; ++i) {
        const Json answer = next_answer(*client);
        EXPECT_EQ(answer, (Json{{"code", 0},
                                {"kind", "Ok"},
                                {"headers", {{"request_id", 10 + i}}},
                                {"data", {{"data", {{"n", i}}}}}}))
            << "answer " << i;
    }
    // Raised only after the three quick answers are read: had the slow route held them up, the
    // first read would have run into its 5 s limit.
    slow_may_answer.store(true);
    const Json slow = next_answer(*client);
    EXPECT_EQ(slow["headers"]["request_id"], 10) << slow.dump();
    EXPECT_EQ(slow["data"]["data"]["n"], 0) << slow.dump();
}

TEST(SessionRoutes, AQuickRouteThatFailsEndsOnlyItsRequest) {
    TestServer server(LIVENESS_PERIOD, ROUTES);
    auto client = BeastClient::connect(server.port(), ORIGIN, server_token());
    ASSERT_TRUE(client);
    ASSERT_TRUE(server.wait_for_session(ORIGIN));
    // Kept to be compared at the end: an equal value shows that the failures did not make the
    // server replace the session.
    const auto session = server.session_of(ORIGIN);
    velto_lib::log::CaptureLogs logs(velto_lib::log::Level::error);

    ASSERT_TRUE(client->send_text(request_text("/vle/quick-fatal", Json::object(), 1)));
    ASSERT_TRUE(client->send_text(request_text("/vle/quick-failure", Json::object(), 2)));
    ASSERT_TRUE(client->send_text(request_text("/vle/quick", Json{{"after", true}}, 3)));
    // Request 1 gets no answer at all, so the first one read belongs to request 2; an ordinary
    // exception is answered with its text under "error".
    const Json failed = next_answer(*client);
    EXPECT_EQ(failed["headers"]["request_id"], 2) << "the fatal one is not answered";
    EXPECT_EQ(failed["data"], (Json{{"error", "it broke"}}));
    const Json answer = next_answer(*client);
    EXPECT_EQ(answer["headers"]["request_id"], 3) << answer.dump();
    EXPECT_EQ(answer["data"]["data"]["after"], true);
    EXPECT_EQ(server.session_of(ORIGIN), session) << "the session went on";
    EXPECT_THAT(logs.messages("velto_engine::socket_server::request_handler"),
                ::testing::Contains("task stopped: a programming error"));
}

// Plain and task forms mixed, sent in one burst without reading: the answers queue behind the
// one being written and come in request order; the slow answer, released after, comes last.
TEST(SessionRoutes, ABurstOfQuickRequestsIsAnsweredInOrderBesideASlowOne) {
    // An earlier test may have left the flag raised, in which case the slow route would answer at
    // once and its answer would come among the quick ones.
    slow_may_answer.store(false);
    TestServer server(LIVENESS_PERIOD, ROUTES);
    auto client = BeastClient::connect(server.port(), ORIGIN, server_token());
    ASSERT_TRUE(client);
    constexpr std::uint64_t COUNT = 300;
    ASSERT_TRUE(client->send_text(request_text("/vle/slow", Json{{"n", 0}}, 1000)));
    for (std::uint64_t i = 1; i <= COUNT; ++i) {
        // Every third request takes the task form: 3, 6 and so on up to 300, which makes 100 of
        // them against 200 plain ones.
        const std::string path = i % 3 == 0 ? "/vle/quick" : "/vle/plain";
        ASSERT_TRUE(client->send_text(request_text(path, Json{{"n", i}}, i)));
    }
    for (std::uint64_t i = 1; i <= COUNT; ++i) {
        const Json answer = next_answer(*client);
        // An ASSERT here, since one answer out of place would shift those after it and repeat the
        // failure.
        ASSERT_EQ(answer, (Json{{"code", 0},
                                {"kind", "Ok"},
                                {"headers", {{"request_id", i}}},
                                {"data", {{"data", {{"n", i}}}}}}))
            << "answer " << i;
    }
    slow_may_answer.store(true);
    const Json slow = next_answer(*client);
    EXPECT_EQ(slow["headers"]["request_id"], 1000) << slow.dump();
    slow_may_answer.store(false);
}

TEST(SessionRoutes, APlainRouteThatFailsEndsOnlyItsRequest) {
    TestServer server(LIVENESS_PERIOD, ROUTES);
    auto client = BeastClient::connect(server.port(), ORIGIN, server_token());
    ASSERT_TRUE(client);
    ASSERT_TRUE(server.wait_for_session(ORIGIN));
    const auto session = server.session_of(ORIGIN);
    velto_lib::log::CaptureLogs logs(velto_lib::log::Level::error);

    ASSERT_TRUE(client->send_text(request_text("/vle/plain-fatal", Json::object(), 1)));
    ASSERT_TRUE(client->send_text(request_text("/vle/plain-failure", Json::object(), 2)));
    ASSERT_TRUE(client->send_text(request_text("/vle/plain", Json{{"after", true}}, 3)));
    // The outcome must match that of the task forms: silence for the fatal request, an error
    // answer for the ordinary exception, and a session that still serves the third.
    const Json failed = next_answer(*client);
    EXPECT_EQ(failed["headers"]["request_id"], 2) << "the fatal one is not answered";
    EXPECT_EQ(failed["code"], 500) << failed.dump();
    EXPECT_EQ(failed["data"], (Json{{"error", "it broke plainly"}}));
    const Json answer = next_answer(*client);
    EXPECT_EQ(answer["headers"]["request_id"], 3) << answer.dump();
    EXPECT_EQ(answer["data"]["data"]["after"], true);
    EXPECT_EQ(server.session_of(ORIGIN), session) << "the session went on";
    EXPECT_THAT(logs.messages("velto_engine::socket_server::request_handler"),
                ::testing::Contains("task stopped: a plain programming error"));
}

}  // namespace
}  // namespace velto_engine::socket_server
