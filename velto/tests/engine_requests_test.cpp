/*
 * Runs socket requests through the engine's handler against a simulated UI and checks how the path
 * splits them: a push becomes an event in a window and gets no answer, while other paths get the
 * router's response. PushUi::serve runs the handler on the runtime and folds its three outcomes
 * (none, immediate, later) into one optional. The tests then look for side effects in ui.host,
 * which lists the created windows and their events, or in the captured error logs.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sim_ui.hpp"
#include "velto-lib/log/capture_logs.hpp"
#include "velto/request_handler/engine_requests.hpp"

namespace velto::test {
namespace {

using ::testing::Contains;
using velto_lib::log::Level;

struct PushUi : SimUi {
    // The answer, a later one waited for.
    std::optional<VlResponse> serve(VlRequest r) {
        // The lambda captures nothing: the closure dies at the end of this statement, while
        // parameters live in the coroutine frame for as long as the task runs.
        auto f = runtime.spawn_future(
            [](request_handler::EngineRequests& engine,
               VlRequest r) -> velto_lib::async::Task<std::optional<VlResponse>> {
                auto answer = co_await engine.socket_server_request_handler(std::move(r));
                if (!answer) co_return std::nullopt;
                if (auto* later = std::get_if<request_handler::LaterResponse>(&*answer))
                    co_return co_await std::move(*later);
                co_return std::get<VlResponse>(std::move(*answer));
            }(engine, std::move(r)));
        return get_within(f);
    }
    // Needs router and windows, which belong to the SimUi base and so are built before this member
    // and destroyed after it.
    request_handler::EngineRequests engine{router, windows};
};

TEST(EngineRequests, APushReachesTheOpenWindowAsAnEventAndIsNotAnswered) {
    PushUi ui;
    // The window has to be opened first, since a push doesn't create Preferences. Activation also
    // leaves the first event in its list.
    ASSERT_EQ(ui.route(request(RequestMethod::put, "/vlb/window/activate",
                               Json{{"window", "Preferences"}}))
                  .code,
              0u);
    const VlRequest push{"/vlf/layer/changed", RequestMethod::post,
                         Json{{"window", "Preferences"}, {"layer", "nav"}},
                         Json{{"request_id", 5}}};
    EXPECT_EQ(ui.serve(push), std::nullopt);
    const auto w = ui.host.window("Preferences");
    ASSERT_TRUE(w);
    ASSERT_EQ(w->events.size(), 2u);  // window_init_data, then the push
    EXPECT_EQ(w->events[1].name, "POST:/vlf/layer/changed");
    ASSERT_TRUE(w->events[1].payload.is_string());
    // The payload is the whole request serialized to a string, so reading it back must give path,
    // method, data and headers unchanged.
    EXPECT_EQ(velto_lib::socket::read_request(w->events[1].payload.get<std::string>()), push);
}

TEST(EngineRequests, PushesOpenNoWindowButAnOverlay) {
    PushUi ui;
    const struct {
        Json data;
        std::string_view log;
    } cases[] = {
        {Json{{"window", "Preferences"}}, "window is not created -> Preferences"},
        {Json{{"window", 42}}, "window not found in request -> "},
        {Json{{"window", "Nope"}}, "window not found in request -> "},
        {Json::object(), "window not found in request -> "},
    };
    for (const auto& c : cases) {
        // Made anew for each case, so the count of one below covers a single push.
        velto_lib::log::CaptureLogs logs(Level::error);
        EXPECT_EQ(
            ui.serve(VlRequest{"/vlfx", RequestMethod::post, c.data, Json{{"request_id", 1}}}),
            std::nullopt)
            << "four characters of the prefix make a push";
        const auto lines = logs.messages("velto::request_handler");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_THAT(lines[0], ::testing::StartsWith(std::string(c.log)));
    }
    EXPECT_TRUE(ui.host.created().empty());
}

// The overlays are made by the program itself, at the latest by the first push for one: it is
// made (hidden) and gets the push; the next push goes to the same window.
TEST(EngineRequests, APushForAnOverlayNotMadeYetMakesItAndReachesIt) {
    for (const std::string overlay : {"Hud", "Toast"}) {
        SCOPED_TRACE(overlay);
        PushUi ui;
        for (const int id : {1, 2}) {
            const VlRequest push{"/vlf/key-sequence/progress", RequestMethod::post,
                                 Json{{"window", overlay}, {"n", id}}, Json{{"request_id", id}}};
            EXPECT_EQ(ui.serve(push), std::nullopt);
        }
        EXPECT_EQ(ui.host.created(), std::vector<std::string>{overlay});
        const auto w = ui.host.window(overlay);
        ASSERT_TRUE(w);
        EXPECT_FALSE(w->visible);
        ASSERT_EQ(w->events.size(), 2u);
        const auto second =
            velto_lib::socket::read_request(w->events[1].payload.get<std::string>());
        ASSERT_TRUE(second);
        // Finding n = 2 in the second event shows that the pushes arrive in order and neither
        // replaces the other.
        EXPECT_EQ(second->data["n"], 2);
    }
}

TEST(EngineRequests, OtherPathsGoToTheRouter) {
    PushUi ui;
    const auto health = ui.serve(request(RequestMethod::get, "/vlb/health-check"));
    ASSERT_TRUE(health);
    EXPECT_EQ(health->data, (Json{{"text", "health check: good"}}));
    // At three characters this is shorter than the push prefix, so it must reach the router, whose
    // NotFound is still a response and not nullopt.
    const auto short_path = ui.serve(request(RequestMethod::get, "/vl"));
    ASSERT_TRUE(short_path);
    EXPECT_EQ(short_path->kind, "NotFound");
}

}  // namespace
}  // namespace velto::test
