// The observer window on the simulated desktop: foreground changes and session events.
#include <gtest/gtest.h>

#include "dravel-next/services/keyboard_events_handler_win.hpp"
#include "dravel-next/services/modifier_masks.hpp"
#include "dravel-next/services/windows_event_observer.hpp"
#include "hook_sim_support.hpp"
#include "velto-engine/input_engine/foreground_app_slot.hpp"

namespace dravel_next::testing {
namespace {

using namespace services;

struct ObserverTest : ::testing::Test {
    HookSim sim;
    WindowsEventObserver observer{sim.desk.windows(), sim.desk.processes()};
    void SetUp() override {
        (void)velto_engine::input_engine::pending_foreground_app().take();
        ASSERT_TRUE(sim.desk.observer_window().open(observer).has_value());
    }
    void TearDown() override { sim.desk.observer_window().close(); }
};

TEST_F(ObserverTest, ForegroundChangeReachesThePendingSlot) {
    const auto pid = sim.desk.processes().add_process({0, {"C:\\Tools\\Editor.exe", true}});
    const auto window = sim.desk.add_window({0, "doc", pid});
    sim.desk.focus(window);
    sim.pump();
    EXPECT_EQ(velto_engine::input_engine::pending_foreground_app().take(),
              std::optional<std::string>("Editor.exe"));
}

TEST_F(ObserverTest, LockResetsMasksAndUnlockAlsoReinstalls) {
    passed_modifiers.store(MOD_LSHIFT);
    ModifierState.store(MOD_LSHIFT);
    sim.desk.lock_session();
    sim.pump();
    EXPECT_EQ(passed_modifiers.load(), 0);
    EXPECT_EQ(ModifierState.load(), 0);
    EXPECT_TRUE(session_reset_requested.load());
    EXPECT_FALSE(hook_reinstall_requested.load());
    sim.desk.unlock_session();
    sim.pump();
    EXPECT_TRUE(hook_reinstall_requested.load());
}

}  // namespace
}  // namespace dravel_next::testing
