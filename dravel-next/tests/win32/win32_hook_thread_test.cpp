// The hook thread on the real low-level hook and SendInput, under Wine: what an older hook, behind
// ours in the chain, is offered is what reached the system.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "dravel-next/keyboard/keyboard_events_handler.hpp"
#include "dravel-next/keyboard/modifier_masks.hpp"
#include "dravel-next/tests/hook_sim_support.hpp"
#include "velto-platform/os/input_injector.hpp"
#include "velto-platform/os/keyboard_hook.hpp"
#include "velto-platform/os/message_loop.hpp"
#include "velto-platform/os/windows_virtual_keys.hpp"

namespace dravel_next::testing {
namespace {

namespace win_vk = velto_os::win_vk;

using namespace std::chrono_literals;
using velto_os::KeyEvent;
using velto_os::KeyStroke;

// Sent as the extra info of each key the test types. SystemSide records only events that carry
// this value or OWN_INPUT_MARKER, so stray input on the desktop cannot spoil the exact comparison
// at the end.
constexpr std::uintptr_t TYPED = 0x5459504B;  // the test's own "physical" keys
// Bounds each timed wait below, so a lost key or a hook that never installs ends in a failed
// check, not an endless wait.
constexpr auto LIMIT = 10s;

// Caps held is the modifier dv, caps tapped alone gives esc, and dv-h gives left. Z has no
// binding, so on_miss sends it through to the system.
constexpr std::string_view KEYMAP = R"({
  "version": "1.0",
  "custom_modifiers": { "caps": { "alias": "dv", "tap": "esc" } },
  "layers": [ { "id": "base", "on_miss": "pass_to_os", "bindings": { "dv-h": "left" } } ]
})";

// The marker takes part in the comparison: a typed Z that was swallowed and injected again would
// not equal the one expected.
struct Seen {
    KeyStroke key;
    std::uintptr_t marker = 0;
    friend bool operator==(const Seen&, const Seen&) = default;
};
void PrintTo(const Seen& s, std::ostream* os) {
    *os << "{vk " << s.key.vk << (s.key.key_up ? " up" : " down") << ", marker " << std::hex
        << s.marker << std::dec << "}";
}

// Called on the thread that installed the hook while the test thread reads the record, hence the
// mutex around seen_. It passes each event on and changes nothing.
class SystemSide : public velto_os::KeyEventHandler {
  public:
    velto_os::HookVerdict on_key_event(const KeyEvent& event) noexcept override {
        if (event.extra_info != TYPED && event.extra_info != services::OWN_INPUT_MARKER)
            return velto_os::HookVerdict::pass;
        // A key released while Alt is down arrives as sys_key_up, so both messages count as a
        // release.
        const bool up = event.message == velto_os::KeyMessage::key_up ||
                        event.message == velto_os::KeyMessage::sys_key_up;
        {
            const std::lock_guard lock(mutex_);
            seen_.push_back({{static_cast<std::uint16_t>(event.vk), up}, event.extra_info});
        }
        changed_.notify_all();
        return velto_os::HookVerdict::pass;
    }
    // Looks only at the newest record, so `last` must be the final event its group produces; one
    // recorded after it would make the wait run to LIMIT and return false.
    bool wait_for(Seen last) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, LIMIT,
                                 [&] { return !seen_.empty() && seen_.back() == last; });
    }
    std::vector<Seen> seen() {
        const std::lock_guard lock(mutex_);
        return seen_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Seen> seen_;
};

// Runs `body` on a thread of its own that serves its messages until stopped.
class LoopThread {
  public:
    template <typename F>
    explicit LoopThread(F body) {
        // Started in the constructor body because id_ is declared after thread_ and must be
        // initialised before the new thread stores into it.
        thread_ = std::thread([this, body] {
            id_.store(velto_os::message_loop().current_thread());
            body();
        });
        const auto until = std::chrono::steady_clock::now() + LIMIT;
        // The destructor needs the id to post the quit message, so construction waits until the
        // thread has stored it.
        while (id_.load() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
    }
    ~LoopThread() {
        (void)velto_os::message_loop().post_quit(id_.load());
        // Returns only once `body` has ended, so `body` has to leave its message loop when the
        // quit message comes.
        thread_.join();
    }

  private:
    std::thread thread_;
    std::atomic<velto_os::ThreadId> id_{0};
};

TEST(Win32HookThread, CapsLayerKeysAndTheTapReachTheSystemExactly) {
    reset_keyboard_globals();
    SystemSide system;
    std::atomic<bool> system_ready{false};
    // Declared outside the inner block, so this thread still records while the hook thread ends
    // and unhooks. `system` is declared earlier still and outlives the hook that refers to it.
    LoopThread system_thread([&] {
        auto hook = velto_os::keyboard_hook().install(system);
        system_ready.store(hook.has_value());
        if (!hook) return;
        velto_os::message_loop().run([](velto_os::TimerId) {});
        (void)velto_os::keyboard_hook().uninstall(*hook);
    });
    put_initial_keymap_json(KEYMAP);
    {
        LoopThread hook_thread([] { services::run_keyboard_hook_thread(); });
        const auto until = std::chrono::steady_clock::now() + LIMIT;
        while ((!system_ready.load() || services::keyboard_hook_handle.load() == 0) &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(system_ready.load());
        ASSERT_NE(services::keyboard_hook_handle.load(), 0u);

        // Each group ends with what must reach the system next, so the order of the record does
        // not depend on how far the hook thread got meanwhile.
        const auto own = services::OWN_INPUT_MARKER;
        // Sends one stroke per call and expects each to be accepted, so a refused key is reported
        // at the stroke it concerns.
        const auto type = [](std::initializer_list<KeyStroke> keys) {
            for (const KeyStroke& k : keys)
                EXPECT_EQ(velto_os::input_injector().send_keys(std::span(&k, 1), TYPED), 1u);
        };
        // The press of H alone yields left down and left up, before H or caps is released.
        type({{win_vk::capital, false}, {'H', false}});
        ASSERT_TRUE(system.wait_for({{win_vk::left, true}, own}));
        // The first caps release ends a hold that was used for dv-h and must give no esc. The
        // press and release after it form a tap and give the one esc pair in the expected record.
        type({{'H', true},
              {win_vk::capital, true},
              {win_vk::capital, false},
              {win_vk::capital, true}});
        ASSERT_TRUE(system.wait_for({{win_vk::escape, true}, own}));
        // Both events keep the TYPED marker, which shows that the user's own events went through.
        type({{'Z', false}, {'Z', true}});
        ASSERT_TRUE(system.wait_for({{'Z', true}, TYPED}));
    }
    const auto own = services::OWN_INPUT_MARKER;
    // Nothing of h, its key-up included, and nothing of caps.
    const std::vector<Seen> expected{{{win_vk::left, false}, own},   {{win_vk::left, true}, own},
                                     {{win_vk::escape, false}, own}, {{win_vk::escape, true}, own},
                                     {{'Z', false}, TYPED},          {{'Z', true}, TYPED}};
    // Compares the whole record, so a leaked H or caps event fails the test even if it came
    // between two awaited keys.
    EXPECT_EQ(system.seen(), expected);
    EXPECT_EQ(services::keyboard_hook_handle.load(), 0u) << "the thread unhooks when it ends";
    reset_keyboard_globals();
}

}  // namespace
}  // namespace dravel_next::testing
