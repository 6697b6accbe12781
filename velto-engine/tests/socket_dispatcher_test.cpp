// The dispatcher over a small table of its own: exact (method, path) matching, the 404 answer and
// its log line, handler failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>

#include "velto-engine/socket_server/request_handler/dispatcher.hpp"
#include "velto-lib/fatal/fatal.hpp"
#include "velto-lib/log/capture_logs.hpp"

namespace velto_engine::socket_server::request_handler {
namespace {

using velto_lib::async::Task;
using velto_lib::json::Json;
using velto_lib::socket::new_request;

// Reports its own name and the data it received, so a test can tell which handler ran and with
// what. The context is taken by reference, so it must outlive the task: the coroutine reads it
// when its body runs, not when it is called.
Task<VlResponse> echo_get(const RequestContext& c) {
    co_return respond(velto_lib::socket::OK,
                      Json{{"route", "GET config"}, {"data", c.request.data}});
}
Task<VlResponse> echo_put(const RequestContext& c) {
    co_return respond(velto_lib::socket::OK,
                      Json{{"route", "PUT config"}, {"data", c.request.data}});
}
// The unreachable co_return is what makes this a coroutine. Without it the exception would leave
// the call itself; with it the exception is raised inside the task, which is the failure path the
// 500 test needs.
Task<VlResponse> throwing(const RequestContext&) {
    throw std::runtime_error("disk on fire");
    co_return respond(velto_lib::socket::OK);
}

// Two entries share a path and differ in method, so a lookup by path alone would give a wrong
// handler for one of them.
constexpr Route ROUTES[] = {
    {RequestMethod::put, "/vle/config", echo_put},
    {RequestMethod::get, "/vle/config", echo_get},
    {RequestMethod::get, "/vle/broken", throwing},
};

// Gives each request its own one-thread runtime, declared before the future so that it outlives
// the wait. The ten-second check turns a stuck dispatch into a recorded failure.
VlResponse run(const RouteTable& table, const VlRequest& request) {
    velto_lib::async::Runtime runtime(1);
    auto answer = runtime.spawn_future(
        dispatch_request(table, RequestContext{request, session_registry(), std::nullopt}));
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return answer.get();
}

TEST(Dispatcher, MatchesMethodAndExactPath) {
    const RouteTable table(ROUTES);
    struct Case {
        RequestMethod method;
        const char* path;
        const char* route;  // null: 404
    };
    // The null rows are near misses: another method, a trailing slash, upper case, a query, a
    // leading space, a shorter path and an escaped slash. They pin down that nothing is normalised
    // before the comparison.
    const Case cases[] = {
        {RequestMethod::get, "/vle/config", "GET config"},
        {RequestMethod::put, "/vle/config", "PUT config"},
        {RequestMethod::post, "/vle/config", nullptr},
        {RequestMethod::delete_, "/vle/config", nullptr},
        {RequestMethod::get, "/vle/config/", nullptr},
        {RequestMethod::get, "/VLE/CONFIG", nullptr},
        {RequestMethod::get, "/vle/config?x=1", nullptr},
        {RequestMethod::get, " /vle/config", nullptr},
        {RequestMethod::get, "/vle/conf", nullptr},
        {RequestMethod::get, "/vle/config%2F", nullptr},
    };
    for (const Case& c : cases) {
        // Several rows share the assertions below, so the trace adds method and path to a failure.
        SCOPED_TRACE(std::string(velto_lib::socket::name(c.method)) + " " + c.path);
        const VlResponse answer = run(table, new_request(c.method, c.path, Json{{"n", 1}}));
        if (c.route) {
            EXPECT_EQ(answer.code, 0u);
            EXPECT_EQ(answer.data["route"], c.route);
            EXPECT_EQ(answer.data["data"], (Json{{"n", 1}}));
        } else {
            // The whole answer is compared as text, which also proves that headers and data are
            // empty and the request data is not echoed.
            EXPECT_EQ(velto_lib::socket::response_display(answer),
                      R"({"code":404,"kind":"NotFound","headers":{},"data":{}})");
        }
    }
}

// Object, null, array and plain string all reach the same handler, so routing depends on method
// and path only.
TEST(Dispatcher, DataNeverChoosesTheRoute) {
    const RouteTable table(ROUTES);
    for (const Json& data : {Json::object(), Json(nullptr), Json::array({1, 2}), Json("x")}) {
        EXPECT_EQ(run(table, new_request(RequestMethod::get, "/vle/config", data)).data["route"],
                  "GET config");
    }
}

TEST(Dispatcher, UnknownRouteIsLoggedWithoutToken) {
    const RouteTable table(ROUTES);
    // Must exist before the request is run, as it collects what is logged during its lifetime.
    velto_lib::log::CaptureLogs logs(velto_lib::log::Level::warn);
    VlRequest request = new_request(RequestMethod::post, "/vle/nothing", Json{{"a", 1}},
                                    Json{{"token", "secret-token-value"}, {"x", "y"}});
    // A number among text headers: the expected line shows it unquoted as 7 next to "x":"y", while
    // the token entry is gone entirely, key included.
    request.headers["request_id"] = 7;
    (void)run(table, request);
    EXPECT_THAT(logs.messages("velto_engine::socket_server::request_handler"),
                ::testing::ElementsAre(
                    R"(unhandled request -> VlRequest { path: "/vle/nothing", method: POST, )"
                    R"(data: {"a":1}, headers: {"x":"y","request_id":7} })"));
}

TEST(Dispatcher, AFailingHandlerIsAnswered500) {
    const RouteTable table(ROUTES);
    velto_lib::log::CaptureLogs logs(velto_lib::log::Level::error);
    const VlResponse answer = run(table, new_request(RequestMethod::get, "/vle/broken"));
    EXPECT_EQ(
        velto_lib::socket::response_display(answer),
        R"({"code":500,"kind":"InternalError","headers":{},"data":{"error":"disk on fire"}})");
    // One failure gives exactly one message at this level, so the error is not logged again on its
    // way out.
    EXPECT_EQ(logs.messages().size(), 1u);
}

// The handlers differ on purpose: method and path alone make a duplicate. ROUTES, with one path
// under two methods, is accepted.
TEST(Dispatcher, ARouteRegisteredTwiceIsAProgrammingError) {
    constexpr Route twice[] = {{RequestMethod::get, "/vle/x", echo_get},
                               {RequestMethod::get, "/vle/x", echo_put}};
    // The braces matter: RouteTable(twice) as a statement would declare a new variable named twice
    // instead of building a table from the array.
    EXPECT_THROW(RouteTable{twice}, velto_lib::FatalError);
}

}  // namespace
}  // namespace velto_engine::socket_server::request_handler
