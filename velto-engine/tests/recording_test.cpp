/*
 * Drives keyset recording from both ends. At one end record_keyset_start reads KeysetEvent items
 * from a bus and hands a request for each to a push sink until its oneshot stop resolves. At the
 * other, record_key and record_modifiers feed the shared internal emitter. The tests that expect
 * events take the receiver before emitting. The loop runs on runtime threads, so pushes are
 * collected under a lock and polled, and logs are read after the loop has been awaited.
 */
#include "velto-engine/recording/recording.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "velto-engine/config/config_state.hpp"
#include "velto-lib/log/capture_logs.hpp"
#include "velto-lib/tests/async/async_test_support.hpp"

namespace velto_engine::recording {
namespace {

namespace async = velto_lib::async;
using event_emitter::EffectiveTiming;
using event_emitter::EventKind;
using event_emitter::KeysetEvent;
using ::testing::ElementsAre;
using velto_lib::key::KeySet;
using velto_lib::key::VirtualKey;

class Pushes {
  public:
    PushSink sink() {
        // The sink captures this, so the Pushes object has to outlive the loop that holds the
        // sink.
        return [this](velto_lib::socket::VlRequest request) {
            std::lock_guard lock(mutex_);
            texts_.push_back(std::string(velto_lib::socket::name(request.method)) + " " +
                             request.path + " " + request.data.dump());
        };
    }
    // Returns a copy made under the lock, so the test thread can inspect it while the loop is
    // still pushing.
    std::vector<std::string> texts() {
        std::lock_guard lock(mutex_);
        return texts_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> texts_;
};

// Waits (bounded) until `done` holds.
template <class F>
bool eventually(F done) {
    // Up to 500 checks with 10 ms pauses give roughly five seconds. The check comes before the
    // sleep, so a condition that already holds costs no delay.
    for (int i = 0; i < 500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(KeysetRecording, PushesEachRecordedKeySetUntilStopped) {
    async::Runtime runtime(2);
    event_emitter::EventEmitter bus;
    Pushes pushes;
    velto_lib::log::CaptureLogs logs(velto_lib::log::Level::debug);
    auto [stop, stop_rx] = async::oneshot<std::monostate>();
    auto loop = runtime.spawn_future(record_keyset_start(
        std::move(stop_rx), event_emitter::take_receiver(bus, EventKind::KeysetEvent),
        pushes.sink()));
    event_emitter::emit(
        bus, {KeysetEvent{EffectiveTiming::Tap, KeySet{VirtualKey::ANSI_H, {VirtualKey::CapsLock}}},
              EventKind::KeysetEvent});
    // The push has to be seen before the stop is sent: a pending stop is served ahead of waiting
    // events, so an early stop could lose this one.
    ASSERT_TRUE(eventually([&] { return pushes.texts().size() == 1; }));
    EXPECT_THAT(pushes.texts(),
                ElementsAre(R"(POST /vlf/keyset/recording {"window":"Preferences","type":"Tap",)"
                            R"("keys":[4,[57]]})"));
    ASSERT_TRUE(stop.send(std::monostate{}));
    async::test_support::await_future(loop);
    // Awaiting the loop first ensures that its END line has been logged by now.
    EXPECT_THAT(logs.messages("velto_engine::app"),
                ElementsAre("record_keyset_start loop START",
                            "record_keyset_start get KeysetEvent (effective_timing, keyset) -> "
                            "Tap, KeySet { key: Some(ANSI_H), modifiers: {CapsLock} }",
                            "record_keyset_start loop END"));
}

TEST(KeysetRecording, ADroppedStopSenderEndsTheLoopBeforeWaitingEvents) {
    async::Runtime runtime(2);
    event_emitter::EventEmitter bus;
    Pushes pushes;
    auto events = event_emitter::take_receiver(bus, EventKind::KeysetEvent);
    // The event is queued before the loop starts, so event and stop are both ready on its first
    // pass and the outcome shows their priority.
    event_emitter::emit(bus,
                        {KeysetEvent{EffectiveTiming::KeyDown, KeySet{}}, EventKind::KeysetEvent});
    auto [stop, stop_rx] = async::oneshot<std::monostate>();
    { auto dropped = std::move(stop); }  // as a newer recording's start drops the older sender
    auto loop = runtime.spawn_future(
        record_keyset_start(std::move(stop_rx), std::move(events), pushes.sink()));
    async::test_support::await_future(loop);
    EXPECT_TRUE(pushes.texts().empty()) << "the stop is served first";
}

TEST(KeysetRecording, TheKeyboardPathRecordsKeysAndModifierChanges) {
    auto stream =
        event_emitter::take_receiver(event_emitter::emitter_internal(), EventKind::KeysetEvent);
    // Five calls give four events, because the repeated key-down of the same key is swallowed.
    record_modifiers({VirtualKey::Shift});
    record_key(VirtualKey::ANSI_H, true, {VirtualKey::Shift});
    record_key(VirtualKey::ANSI_H, true, {VirtualKey::Shift});  // auto-repeat
    record_key(VirtualKey::ANSI_H, false, {VirtualKey::Shift});
    record_modifiers({});
    std::vector<std::string> pushed;
    while (auto got = stream.try_recv()) {
        ASSERT_TRUE(got->has_value());
        pushed.push_back(keyset_push(std::get<KeysetEvent>(**got)).data.dump());
    }
    EXPECT_THAT(pushed,
                ElementsAre(R"({"window":"Preferences","type":"FlagsChanged","keys":[null,[56]]})",
                            R"({"window":"Preferences","type":"KeyDown","keys":[4,[56]]})",
                            R"({"window":"Preferences","type":"KeyUp","keys":[4,[56]]})",
                            R"({"window":"Preferences","type":"FlagsChanged","keys":[null,[]]})"));
}

TEST(KeysetRecording, TheSwitchLogsTheCustomModifierCodes) {
    config::detail::reset_config_state_for_tests();  // no keymap loaded
    velto_lib::log::CaptureLogs logs(velto_lib::log::Level::debug);
    refresh_custom_modifier_vks(true);
    refresh_custom_modifier_vks(false);
    // The codes are logged when recording is switched on, before the flag is set; switching off
    // logs the flag alone.
    EXPECT_THAT(logs.messages("velto_engine::recording"),
                ElementsAre("recording::refresh_custom_modifier_vks -> {}",
                            "recording::set_recording(true)", "recording::set_recording(false)"));
}

}  // namespace
}  // namespace velto_engine::recording
