// The tray: its icon images, the menu's titles and model, the loop's handling of menu updates,
// clicks and Quit on the simulated tray, and the order of an event and its wake-up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "dravel-next/startup/run_app.hpp"
#include "dravel-next/ui/status_bar_menu.hpp"
#include "dravel-next/ui/tray_loop.hpp"
#include "velto-engine/app/status_bar_menu_manager.hpp"
#include "velto-lib/log/capture_logs.hpp"
#include "velto-platform/os/sim/sim_tray.hpp"

namespace dravel_next::ui {
namespace {

using velto_engine::app::menu_text;
using velto_engine::event_emitter::StatusBarMenu;
using Kind = velto_engine::event_emitter::StatusBarMenuItemKind;
using ::testing::ElementsAre;

// The square at (column, row) of the keyboard, and whether it is strong.
constexpr bool STRONG[3][5] = {{false, true, true, false, true},
                               {true, false, false, true, false},
                               {false, true, true, false, true}};

// Squares of 4 pixels repeat every 6 pixels. Five columns fill the width (5 * 6 - 2 = 28) and
// three rows take 16 pixels (3 * 6 - 2), leaving 6 free above and below. Pixel x 7, y 13 lies in
// row (13 - 6) / 6 = 1 and column 7 / 6 = 1, which STRONG marks as weak.
TEST(TrayIcon, EachPixelFollowsTheKeyboardDrawing) {
    const struct {
        Theme theme;
        // The grey levels of strong and weak squares. The light theme draws the strong ones in
        // black, the dark theme in white.
        std::uint8_t strong, weak;
    } images[] = {{Theme::light, 0, 161}, {Theme::dark, 255, 94}};
    for (const auto& image : images) {
        const auto& icon = tray_icon_image(image.theme);
        // The sizes are asserted, not just expected, because the loops below index the pixel
        // buffer by them.
        ASSERT_EQ(icon.width, 28u);
        ASSERT_EQ(icon.height, 28u);
        ASSERT_EQ(icon.rgba.size(), 28u * 28u * 4u);
        std::size_t opaque = 0;
        for (std::uint32_t y = 0; y < 28; ++y) {
            for (std::uint32_t x = 0; x < 28; ++x) {
                // Four bytes a pixel (red, green, blue, alpha), row after row without padding.
                const std::uint8_t* px = &icon.rgba[(y * 28 + x) * 4];
                const bool in_row = y >= 6 && y < 22 && (y - 6) % 6 < 4;
                const bool in_column = x % 6 < 4;
                if (!in_row || !in_column) {
                    // Outside the squares the alpha alone is checked; the colour of a fully
                    // transparent pixel does not matter.
                    EXPECT_EQ(px[3], 0) << x << "," << y;
                    continue;
                }
                ++opaque;
                const std::uint8_t grey = STRONG[(y - 6) / 6][x / 6] ? image.strong : image.weak;
                EXPECT_EQ(px[0], grey);
                EXPECT_EQ(px[1], grey);
                EXPECT_EQ(px[2], grey);
                EXPECT_EQ(px[3], 255);
            }
        }
        // Fifteen squares of 4 by 4 pixels, 240 in all, confirm that the conditions above picked
        // out the whole drawing.
        EXPECT_EQ(opaque, 15u * 16u);
    }
}

TEST(TrayMenu, TitlesInBothLocales) {
    const struct {
        Kind kind;
        std::string_view en, zh;
    } cases[] = {
        {Kind::Preferences, "Preferences...", "偏好设置…"},
        {Kind::CheckForUpdates, "Check for Updates...", "检查更新…"},
        {Kind::CheckForAvailableUpdates, "Check for Available Updates...", "检查可用更新…"},
        {Kind::Feedback, "Feedback...", "意见反馈…"},
        {Kind::GoToCommunity, "Community", "交流分享"},
        {Kind::GoToDocs, "Documentation", "使用文档"},
        {Kind::GoToTutorial, "Tutorial", "入门教程"},
        {Kind::Quit, "Quit Dravel", "退出 Dravel"},
        {Kind::Separator, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(menu_text(c.kind, "en-US"), c.en);
        EXPECT_EQ(menu_text(c.kind, "zh-CN"), c.zh);
        EXPECT_EQ(menu_text(c.kind, "zh-TW"), c.en);  // only two tables: others read en-US
    }
}

// The order is part of what is tested, with separators at places 3 and 7. CheckForAvailableUpdates
// has a title in both locales but no place in this menu.
TEST(TrayMenu, ThePublishedMenuAndItsLogForm) {
    const StatusBarMenu menu = velto_engine::app::published_menu();
    std::vector<Kind> kinds;
    for (const auto& item : menu.items) kinds.push_back(item.kind);
    EXPECT_THAT(kinds, ElementsAre(Kind::Preferences, Kind::CheckForUpdates, Kind::Feedback,
                                   Kind::Separator, Kind::GoToCommunity, Kind::GoToDocs,
                                   Kind::GoToTutorial, Kind::Separator, Kind::Quit));
    // A separator is logged by its kind alone, without a title. The comparison is on the dumped
    // text, so the order of the keys counts too; the title is asked for without a locale, as the
    // serialised form uses the current one.
    const auto items =
        velto_engine::app::serialize_menu_items(StatusBarMenu{{{Kind::Separator}, {Kind::Quit}}});
    EXPECT_EQ(items.dump(), R"([{"kind":"Separator"},{"kind":"Quit","title":")" +
                                menu_text(Kind::Quit) + R"("}])");
}

// The loop on the simulated tray, on a thread of its own, with recorded clicks.
struct TrayLoopTest : ::testing::Test {
    velto_os::sim::SimTray tray;
    // Refers to the tray, so it has to be declared after it.
    TrayProxy proxy{tray};
    std::vector<Kind> started;
    int quits = 0;
    // Guards `started`, which the loop thread fills while the test may be reading it. `quits` and
    // `exit_code` have no guard and are read after the loop thread has been joined.
    std::mutex mutex;
    std::optional<int> exit_code;
    std::thread loop;

    // The tray is created and the proxy marked as started before the thread exists, so a later
    // send can wake the loop at once. If creation fails, no thread is started and the teardown has
    // nothing to join. The theme is copied into the thread, which outlives this call.
    void start(std::expected<Theme, std::string> theme) {
        ASSERT_TRUE(tray.create());
        proxy.mark_started();
        loop = std::thread([this, theme] {
            // The handler lives on the loop's own thread and ends with it; its callbacks write to
            // the fixture's members.
            TrayHandler handler(
                tray, proxy,
                [this](Kind kind) {
                    const std::lock_guard lock(mutex);
                    started.push_back(kind);
                },
                [this] { ++quits; }, [theme] { return theme; });
            exit_code = tray.run(handler);
        });
    }
    // Polls for about two seconds (400 times 5 ms) and checks once more after the last sleep. On a
    // timeout it returns false, so callers assert on the result.
    template <class Done>
    bool eventually(Done done) {
        for (int i = 0; i < 400; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    void TearDown() override {
        // A test that ended by Quit has already joined. For the others, including one that stopped
        // at a failed assertion, the loop is ended here, since destroying a thread that is still
        // joinable terminates the process. Exit code 1 differs from the 0 that Quit gives.
        if (loop.joinable()) {
            tray.end(1);
            loop.join();
        }
    }
};

TEST_F(TrayLoopTest, MenuUpdatesReplaceTheEntriesAndClicksReachTheirKinds) {
    velto_lib::log::CaptureLogs logs;
    start(Theme::dark);
    ASSERT_TRUE(eventually([&] { return tray.view().icon; }));
    EXPECT_EQ(tray.view().tooltip, "Dravel");
    EXPECT_EQ(tray.view().image, tray_icon_image(Theme::dark));
    EXPECT_TRUE(tray.view().menu.empty());  // until the first MenuUpdate

    // Two updates in a row, of two and of nine entries. Waiting for nine and not eleven shows that
    // an update replaces the menu instead of adding to it.
    ASSERT_TRUE(proxy.send(MenuUpdate{StatusBarMenu{{{Kind::GoToDocs}, {Kind::Quit}}}}));
    ASSERT_TRUE(proxy.send(MenuUpdate{velto_engine::app::published_menu()}));
    ASSERT_TRUE(eventually([&] { return tray.view().menu.size() == 9; }));
    // A copy, kept to compare with the menu after the icon update.
    const auto menu = tray.view().menu;
    EXPECT_EQ(menu[0].text, menu_text(Kind::Preferences));
    EXPECT_TRUE(menu[3].separator);

    // Clicked twice on purpose: both clicks must be passed on, without merging equal ones.
    ASSERT_TRUE(tray.click_title(menu_text(Kind::CheckForUpdates)));
    ASSERT_TRUE(tray.click_title(menu_text(Kind::CheckForUpdates)));
    // An unknown entry must end in a log line, with nothing started and the loop still running.
    tray.click_id("no such entry");
    ASSERT_TRUE(proxy.send(IconUpdate{Theme::light}));
    // The new image is awaited before the clicks are checked. The checks below are not repeated,
    // so they rely on the earlier clicks having been handled by then.
    ASSERT_TRUE(eventually([&] { return tray.view().image == tray_icon_image(Theme::light); }));
    {
        const std::lock_guard lock(mutex);
        EXPECT_THAT(started, ElementsAre(Kind::CheckForUpdates, Kind::CheckForUpdates));
    }
    EXPECT_THAT(logs.messages("dravel_next::ui::status_bar_menu"),
                ::testing::Contains("menu item not found"));
    EXPECT_EQ(tray.view().menu, menu);  // an icon update leaves the menu alone

    ASSERT_TRUE(tray.click_title(menu_text(Kind::Quit)));
    // Joined before the next lines, which read what the loop thread wrote without a lock. Quit
    // ends the loop with 0, runs its own callback once and takes the icon away.
    loop.join();
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(tray.view().icon);
}

TEST_F(TrayLoopTest, NoThemeGivesTheLightImageAndAFailedStartShowsInTheTooltip) {
    start(std::unexpected(std::string("no colour settings")));
    // The icon is awaited first, so that the later wait for a tooltip other than "Dravel" is not
    // met by one that has yet to be set.
    ASSERT_TRUE(eventually([&] { return tray.view().icon; }));
    EXPECT_EQ(tray.view().image, tray_icon_image(Theme::light));
    // A status update replaces the tooltip as a whole, with the reason for the failure in
    // brackets.
    ASSERT_TRUE(
        proxy.send(StatusUpdate{startup::engine_start_failure_tooltip("log_dir must be a dir")}));
    ASSERT_TRUE(eventually([&] { return tray.view().tooltip != "Dravel"; }));
    EXPECT_EQ(tray.view().tooltip, "Dravel: the engine did not start (log_dir must be a dir)");
}

// A loop that handles its wake-up at once, on the sender's own thread: the event must already
// be queued when the wake-up is posted, or it would wait for some later message.
class EagerLoop final : public velto_os::TrayLoop {
  public:
    // Runs inside post_wake and has to be set before the first wake-up, since calling an empty
    // std::function throws.
    std::function<void()> on_post;
    bool gone = false;
    std::expected<void, velto_os::OsError> create() override { return {}; }
    bool post_wake() override {
        // A gone loop refuses the wake-up before `on_post` is reached, so nothing is handled on
        // its behalf.
        if (gone) return false;
        on_post();
        return true;
    }
    int run(velto_os::TrayLoopHandler&) override { return 0; }
    void end(int) override {}
    std::expected<void, velto_os::OsError> add_icon(std::string_view,
                                                    const velto_os::TrayImage&) override {
        return {};
    }
    std::expected<void, velto_os::OsError> set_icon_image(const velto_os::TrayImage&) override {
        return {};
    }
    std::expected<void, velto_os::OsError> set_tooltip(std::string_view) override { return {}; }
    void remove_icon() override {}
    std::expected<void, velto_os::OsError> set_menu(
        const std::vector<velto_os::TrayMenuEntry>&) override {
        return {};
    }
};

TEST(TrayProxy, TheWakeUpFindsItsEventAndAGoneLoopGetsNothing) {
    EagerLoop loop;
    TrayProxy proxy(loop);
    std::vector<TrayUserEvent> handled;
    loop.on_post = [&] {
        // take() hands over the whole queue, so one wake-up is enough for several waiting events.
        for (auto& event : proxy.take()) handled.push_back(std::move(event));
    };
    // Before the loop runs, events wait for its start.
    ASSERT_TRUE(proxy.send(IconUpdate{Theme::dark}));
    // The send succeeded but posted no wake-up: this loop would have handled the event within the
    // call.
    EXPECT_TRUE(handled.empty());
    proxy.mark_started();
    ASSERT_TRUE(proxy.send(IconUpdate{Theme::light}));
    ASSERT_EQ(handled.size(), 2u);  // the waiting one and the new one, in order
    EXPECT_EQ(std::get<IconUpdate>(handled[0]).theme, Theme::dark);
    EXPECT_EQ(std::get<IconUpdate>(handled[1]).theme, Theme::light);

    loop.gone = true;
    // The failed wake-up is reported to the sender, and the event is withdrawn from the queue, as
    // the empty take() below shows.
    EXPECT_FALSE(proxy.send(IconUpdate{Theme::dark}));
    EXPECT_TRUE(proxy.take().empty());
}

}  // namespace
}  // namespace dravel_next::ui
