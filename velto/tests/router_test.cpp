#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sim_ui.hpp"

namespace velto::test {
namespace {

using ::testing::ElementsAre;

struct RouteCase {
    RequestMethod method;
    std::string_view path;
    std::uint64_t code;
    std::string_view kind;
};

TEST(Router, TableOfWindowlessRoutes) {
    SimUi ui;
    const RouteCase cases[] = {
        {RequestMethod::get, "/vlb/health-check", 0, "Ok"},
        {RequestMethod::post, "/vlb/health-check", 404, "NotFound"},
        {RequestMethod::put, "/vlb/test-0", 404, "NotFound"},
        {RequestMethod::get, "/vlb/test-1", 404, "NotFound"},
        {RequestMethod::delete_, "/vlb/window/close", 404, "NotFound"},
        {RequestMethod::get, "/vlb/health-check/", 404, "NotFound"},
        {RequestMethod::get, "/VLB/health-check", 404, "NotFound"},
        {RequestMethod::put, "/vlb/window/close", 0, "Ok"},
        {RequestMethod::put, "/vlb/toast/hide", 0, "Ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path));
        const VlResponse r =
            ui.route(request(c.method, std::string(c.path), Json{{"window", "Preferences"}}));
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.kind, c.kind);
    }
    EXPECT_TRUE(ui.host.created().empty()) << "close and hide never open a window";
    EXPECT_EQ(ui.route(request(RequestMethod::get, "/vlb/health-check")).data,
              (Json{{"text", "health check: good"}}));
}

TEST(Router, EnvironmentWithoutToken) {
    SimUi ui;
    const VlResponse r = ui.route(request(RequestMethod::get, "/vlb/environment"));
    EXPECT_EQ(r.code, 0u);
    EXPECT_EQ(r.data, environment::to_json(*ui.env));
    EXPECT_FALSE(r.data.contains("socket_token"));
    EXPECT_EQ(velto_lib::socket::response_display(r).find("sim-token"), std::string::npos);
}

TEST(Router, ActivateStoresTheDataOnceAndEmitsOnce) {
    SimUi ui;
    const Json data{{"window", "Preferences"}, {"data", {{"tab", "keymap"}}}};
    ASSERT_EQ(ui.route(request(RequestMethod::put, "/vlb/window/activate", data)).code, 0u);
    const auto w = ui.host.window("Preferences");
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->visible);
    EXPECT_TRUE(w->focused);
    EXPECT_THAT(w->scripts, ElementsAre("window.__window_init_data_from_vlb__ = "
                                        R"({"window":"Preferences","data":{"tab":"keymap"}})"));
    ASSERT_EQ(w->events.size(), 1u);
    EXPECT_EQ(w->events[0].name, "window_init_data");
    EXPECT_EQ(w->events[0].payload, data);
    EXPECT_EQ(ui.init_data.take("Preferences"), data);
    EXPECT_EQ(ui.init_data.take("Preferences"), std::nullopt);

    // A second activation of the open window replaces the stored data and creates nothing.
    ASSERT_EQ(ui.route(request(RequestMethod::put, "/vlb/window/activate",
                               Json{{"window", "Preferences"}, {"data", 1}}))
                  .code,
              0u);
    ASSERT_EQ(ui.route(request(RequestMethod::put, "/vlb/window/activate",
                               Json{{"window", "Preferences"}, {"data", 2}}))
                  .code,
              0u);
    EXPECT_EQ(ui.init_data.take("Preferences"), (Json{{"window", "Preferences"}, {"data", 2}}));
    EXPECT_THAT(ui.host.created(), ElementsAre("Preferences"));
}

TEST(Router, EachAlertActivationOpensItsOwnDialog) {
    SimUi ui;
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(ui.route(request(RequestMethod::put, "/vlb/window/activate",
                                   Json{{"window", "Alert"}, {"data", i}}))
                      .code,
                  0u);
    EXPECT_THAT(ui.host.created(), ElementsAre("Alert-0", "Alert-1"));
    EXPECT_EQ(ui.init_data.take("Alert-1"), (Json{{"window", "Alert"}, {"data", 1}}));
    EXPECT_EQ(ui.windows.get_window(vl_host::BuiltInWindow::Alert), std::nullopt);
}

TEST(Router, ToggleMinimisesThenFocuses) {
    SimUi ui;
    const Json data{{"window", "CheatSheet"}};
    ASSERT_EQ(ui.route(request(RequestMethod::put, "/vlb/window/toggle", data)).code, 0u);
    EXPECT_TRUE(ui.host.window("CheatSheet")->minimized) << "a new window is made, then minimised";
    ASSERT_EQ(ui.route(request(RequestMethod::put, "/vlb/window/toggle", data)).code, 0u);
    EXPECT_FALSE(ui.host.window("CheatSheet")->minimized);
    EXPECT_TRUE(ui.host.window("CheatSheet")->focused);
}

TEST(Router, ToastsQueueOneObjectAndOneEventEach) {
    SimUi ui;
    for (int i = 0; i < 3; ++i) {
        const Json data{{"window", "Toast"}, {"data", {{"message", i}, {"duration", 2000}}}};
        ASSERT_EQ(ui.route(request(RequestMethod::put, "/vlb/toast/show", data)).code, 0u);
    }
    const auto w = ui.host.window("Toast");
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->visible) << "the page shows the toast itself";
    ASSERT_EQ(w->scripts.size(), 3u);
    EXPECT_EQ(
        w->scripts[2],
        R"((window.__window_init_data_queue__ ??= []).push({"window":"Toast","data":{"message":2,"duration":2000}}))");
    ASSERT_EQ(w->events.size(), 3u);
    EXPECT_EQ(w->events[0].name, "custom_show_toast");
    EXPECT_TRUE(w->events[0].payload.is_null());
}

TEST(Router, WindowsThatCannotBeNamedOrMade) {
    SimUi ui;
    const struct {
        std::string_view path;
        Json data;
        std::uint64_t code;
    } cases[] = {
        {"/vlb/toast/show", Json{{"window", "Nope"}}, 500},
        {"/vlb/toast/show", Json::object(), 500},
        {"/vlb/window/activate", Json{{"window", 42}}, 500},
        {"/vlb/window/minimize", Json{{"window", "CommandPad"}}, 500},
        {"/vlb/window/toggle", Json{{"data", 1}}, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.data.dump());
        const VlResponse r = ui.route(request(RequestMethod::put, std::string(c.path), c.data));
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.kind, "InternalError");
    }
    ui.host.fail_next_create();
    const VlResponse failed =
        ui.route(request(RequestMethod::put, "/vlb/window/activate", Json{{"window", "Feedback"}}));
    EXPECT_EQ(failed.code, 500u);
    EXPECT_EQ(failed.data, (Json{{"error", "no window"}}));
    // Nothing was left behind: the next request makes the window.
    EXPECT_EQ(
        ui.route(request(RequestMethod::put, "/vlb/window/activate", Json{{"window", "Feedback"}}))
            .code,
        0u);
}

TEST(Router, ExitEndsTheLoopWithZeroAndUserClosingDoesNot) {
    SimUi ui;
    ui.host.user_closed_last_window();
    EXPECT_EQ(ui.route(request(RequestMethod::get, "/vlb/health-check")).code, 0u)
        << "the loop still runs after the user closed the last window";
    EXPECT_EQ(ui.route(request(RequestMethod::put, "/vlb/exit")).code, 0u);
    EXPECT_EQ(ui.join(), 0);
    EXPECT_TRUE(ui.exit.programmatic());
    EXPECT_TRUE(ui.host.cleaned_up());
}

TEST(Router, OverlappingCreationsOfOneWindowGiveOneWindow) {
    SimUi ui;
    auto a =
        ui.runtime.spawn_future(ui.windows.show_or_create_window(vl_host::BuiltInWindow::Velto));
    auto b =
        ui.runtime.spawn_future(ui.windows.show_or_create_window(vl_host::BuiltInWindow::Velto));
    auto ra = get_within(a);
    auto rb = get_within(b);
    // Either the second saw the first's window, or its own build was refused.
    EXPECT_TRUE(ra || rb);
    for (const auto* r : {&ra, &rb})
        if (!*r) {
            EXPECT_EQ(r->error().message, "receive window failed");
        }
    EXPECT_THAT(ui.host.created(), ElementsAre("Velto"));
}

}  // namespace
}  // namespace velto::test
