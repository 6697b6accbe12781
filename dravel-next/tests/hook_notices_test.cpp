// What the hook thread learns from the engine leaves it without waiting or allocating: layer
// changes reach the stored stack (and the UI program's push), key-sequence progress the bus (and
// the heads-up display's push), in the order typed, also when the keymap is reloaded meanwhile.
#include "dravel-next/keyboard/hook_notices.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "hook_sim_support.hpp"
#include "velto-engine/config/config_notifications.hpp"
#include "velto-engine/config/layer_builder.hpp"
#include "velto-engine/event_emitter/event_emitter.hpp"
#include "velto-engine/input_engine/input_engine.hpp"
#include "velto-engine/settings/sequence_trace_flag.hpp"
#include "velto-lib/layer_schema/config_reader.hpp"
#include "velto-lib/log/capture_logs.hpp"
#include "velto-platform/os/windows_virtual_keys.hpp"

namespace dravel_next::testing {
namespace {

namespace ev = velto_engine::event_emitter;
namespace ie = velto_engine::input_engine;
namespace win_vk = velto_os::win_vk;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

constexpr std::string_view KEYMAP = R"({
  "version": "1.0",
  "custom_modifiers": { "caps": { "alias": "dv", "tap": "esc" } },
  "layers": [
    { "id": "base", "on_miss": "pass_to_os", "bindings": {
        "dv-t": { "action": "layer_toggle", "target": "nav" },
        "dv-g dv-g": "ctrl-home",
        "dv-g dv-e": { "action": "send_keys", "keys": "end", "label": "Line end" } } },
    { "id": "nav", "name": "Navigation", "activation": { "type": "manual" },
      "on_miss": "continue", "bindings": { "dv-h": "left" } }
  ]
})";

// Polls until `done` holds; notices are published by a thread of their own.
template <class Done>
bool eventually(Done done) {
    const auto limit = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

void chord(HookSim& sim, std::uint16_t vk) {
    for (const bool up : {false, true}) {
        if (up) {
            sim.desk.key_up(vk);
        } else {
            sim.desk.key_down(win_vk::capital);
            sim.desk.key_down(vk);
        }
        sim.desk.advance(10ms);
        sim.pump();
    }
    sim.desk.key_up(win_vk::capital);
    sim.desk.advance(10ms);
    sim.pump();
}

std::string progress_text(const ev::KeySequenceProgress& p) {
    std::string text;
    for (const auto& m : p.matched) text += m + " ";
    text += "{";
    for (const auto& c : p.candidates) text += c.segment + "=" + c.label.value_or("") + ",";
    text += "} ";
    if (std::holds_alternative<ev::InFlight>(p.outcome)) text += "InFlight";
    if (const auto* done = std::get_if<ev::Completed>(&p.outcome))
        text += "Completed(" + done->leaf_action_type + ")";
    if (const auto* aborted = std::get_if<ev::Aborted>(&p.outcome))
        text += "Aborted(" + std::string(ev::name(aborted->reason)) + ")";
    return text;
}

TEST(HookNotices, LayerChangesReachTheStoredStackInTheOrderTyped) {
    HookSim sim;
    sim.load(KEYMAP);
    chord(sim, 'T');
    ASSERT_TRUE(eventually([] {
        return velto_engine::config::layer_stack_snapshot() ==
               std::vector<std::string>{"nav", "base"};
    })) << "caps+t pushes the manual layer on top";
    chord(sim, 'T');
    chord(sim, 'T');
    chord(sim, 'T');
    ASSERT_TRUE(eventually([] { return services::hook_notices().unpublished() == 0; }));
    EXPECT_EQ(velto_engine::config::layer_stack_snapshot(), std::vector<std::string>{"base"})
        << "four toggles end where they began, the last published last";
}

TEST(HookNotices, KeySequenceProgressReachesTheBusStepByStep) {
    auto& show_menu = velto_engine::settings::SEQUENCE_TRACE_SHOW_MENU;
    const bool shown = show_menu.exchange(true);
    auto stream = ev::take_receiver(ev::emitter_external(), ev::EventKind::KeySequenceProgress);
    HookSim sim;
    sim.load(KEYMAP);
    sim.desk.key_down(win_vk::capital);
    for (const std::uint16_t vk : {'G', 'G'}) {
        sim.desk.advance(10ms);
        sim.desk.key_down(vk);
        sim.pump();
        sim.desk.advance(10ms);
        sim.desk.key_up(vk);
        sim.pump();
    }
    sim.desk.key_up(win_vk::capital);
    sim.pump();

    std::vector<std::string> seen;
    ASSERT_TRUE(eventually([&] {
        while (auto item = stream.try_recv()) {
            if (*item) seen.push_back(progress_text(std::get<ev::KeySequenceProgress>(**item)));
        }
        return seen.size() >= 2;
    })) << "seen: "
        << seen.size();
    EXPECT_THAT(seen, ElementsAre("dv-g {dv-e=Line end,dv-g=ctrl-home,} InFlight",
                                  "dv-g dv-g {} Completed(send_keys)"));
    EXPECT_EQ(sim.system_strokes(), (std::vector<velto_os::KeyStroke>{{win_vk::control, false},
                                                                      {win_vk::home, false},
                                                                      {win_vk::home, true},
                                                                      {win_vk::control, true}}));
    show_menu.store(shown);
}

// A notice is published after the engine that left it was reloaded: its texts stay valid (the
// sanitizer build reads them), and a full ring drops the newest and says how many.
TEST(HookNotices, NoticesOutliveTheirKeymapAndAFullRingDropsAndCounts) {
    auto config = velto_lib::layer_schema::read_config(velto_lib::json::Json::parse(KEYMAP));
    ASSERT_TRUE(config.has_value());
    velto_engine::config::build_layers(*config);
    velto_lib::log::CaptureLogs logs(velto_lib::log::Level::warn);
    auto stream = ev::take_receiver(ev::emitter_external(), ev::EventKind::KeySequenceProgress);
    services::HookNotices notices;  // not started yet: nothing is published
    {
        ie::InputEngine engine(*config);
        notices.use_keymap(engine.compiled_keymap());
        const auto t0 = std::chrono::steady_clock::time_point{};
        (void)engine.key_down("caps", t0);
        (void)engine.key_down("g", t0 + 10ms);
        const auto progress = engine.take_progress();
        ASSERT_TRUE(progress.has_value());
        for (std::size_t i = 0; i <= services::HookNotices::CAPACITY; ++i)
            notices.post_progress(*progress, {});
        notices.use_keymap(nullptr);
    }
    EXPECT_EQ(notices.unpublished(), services::HookNotices::CAPACITY);
    notices.start();
    ASSERT_TRUE(eventually([&] { return notices.unpublished() == 0; }));
    std::size_t published = 0;  // the bus keeps the latest 32 and counts the rest as missed
    while (auto item = stream.try_recv()) {
        if (!*item) {
            published += item->error().missed;
            continue;
        }
        ++published;
        EXPECT_THAT(std::get<ev::KeySequenceProgress>(**item).matched, ElementsAre("dv-g"));
    }
    EXPECT_EQ(published, services::HookNotices::CAPACITY);
    EXPECT_EQ(count_lines(logs, "1 layer or key-sequence notices dropped: the ring was full"), 1);
}

// The publisher sleeps between notices and every notice wakes it, also one that comes as it goes
// to sleep; the stop wakes it too (a lost wake-up left a notice unpublished until the next key,
// or the stop waiting for ever).
TEST(HookNotices, EveryNoticeAndTheStopWakeTheSleepingPublisher) {
    auto config = velto_lib::layer_schema::read_config(velto_lib::json::Json::parse(KEYMAP));
    ASSERT_TRUE(config.has_value());
    velto_engine::config::build_layers(*config);
    ie::InputEngine engine(*config);
    const auto t0 = std::chrono::steady_clock::time_point{};
    (void)engine.key_down("caps", t0);
    (void)engine.key_down("g", t0 + 10ms);
    const auto progress = engine.take_progress();
    ASSERT_TRUE(progress.has_value());
    for (int run = 0; run < 20; ++run) {
        services::HookNotices notices;
        notices.start();
        for (int i = 0; i < 100; ++i) {
            notices.post_progress(*progress, {});
            ASSERT_TRUE(eventually([&] { return notices.unpublished() == 0; }))
                << "run " << run << ", notice " << i;
        }
    }  // each run's end stops its publisher
}

}  // namespace
}  // namespace dravel_next::testing
