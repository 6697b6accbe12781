// hook_notices.hpp -- layer changes, key-sequence progress and window requests on their way from
// the keyboard hook thread to the rest of the engine. The hook thread copies each notice into a
// fixed ring (its texts stay in the compiled keymap, which the notice keeps alive) and wakes a
// thread of the notices' own, which publishes it: the stored layer stack, the bus event, the push
// to the UI program, the task that opens a window, work that allocates and spawns tasks. Posting:
// one hook thread at a time.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "velto-engine/input_engine/compiled_keymap.hpp"
#include "velto-engine/input_engine/key_output.hpp"
#include "velto-engine/input_engine/key_sequence.hpp"
#include "velto-engine/socket_server/request_handler/built_in_request/built_in_request.hpp"

namespace dravel_next::services {

class HookNotices {
  public:
    // A person types far fewer steps than this while the publisher is busy; a notice that finds
    // the ring full is dropped and counted, and the count is logged with the next one published.
    static constexpr std::size_t CAPACITY = 64;

    HookNotices() = default;
    HookNotices(const HookNotices&) = delete;
    HookNotices& operator=(const HookNotices&) = delete;
    // Stops the publishing thread (after what it publishes now); the process's own is never
    // destroyed.
    ~HookNotices();

    // The publishing thread, started by the first call.
    void start();

    // Hook thread: the keymap that the following notices point into (the engine's, after it was
    // built or reloaded).
    void use_keymap(
        std::shared_ptr<const velto_engine::input_engine::CompiledKeymap> keymap) noexcept;

    // Hook thread; never blocks, never allocates.
    void post_layers(const velto_engine::input_engine::LayerStackSnapshot& stack) noexcept;
    void post_progress(
        const velto_engine::input_engine::SequenceProgress& progress,
        const velto_engine::socket_server::built_in_request::ForegroundGeometry& geometry) noexcept;
    // One of the UI program's windows by its label, a text that lives as long as the program.
    void post_window(std::string_view label) noexcept;

    // Notices posted so far and not yet published (tests wait for 0).
    [[nodiscard]] std::uint64_t unpublished() const noexcept {
        return written_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire);
    }

  private:
    struct Notice {
        enum class Kind : std::uint8_t { layers, progress, window };
        Kind kind = Kind::layers;
        std::shared_ptr<const velto_engine::input_engine::CompiledKeymap> keymap;
        velto_engine::input_engine::LayerStackSnapshot stack;
        velto_engine::input_engine::SequenceProgress progress;
        velto_engine::socket_server::built_in_request::ForegroundGeometry geometry;
        std::string_view window;
    };

    Notice* claim() noexcept;
    void commit() noexcept;
    void run();
    void publish(Notice& notice);

    std::array<Notice, CAPACITY> ring_{};
    // Counts of notices written (hook thread) and published (publisher); the slot of count n is
    // n % CAPACITY, so a slot is the hook thread's again once read_ has passed it.
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> read_{0};
    std::atomic<std::uint64_t> dropped_{0};
    // Moves with every notice and with the stop: what the publisher sleeps on. It sleeps on
    // `wake_` (not on the atomic: the cross build's library loses an atomic's wake-up, as it checks
    // the value before it takes its lock), with `sleeping_` set, so a writer takes `mutex_` only
    // to wake a publisher that sleeps or is about to.
    void wake() noexcept;
    std::atomic<std::uint64_t> signal_{0};
    std::atomic<bool> sleeping_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::shared_ptr<const velto_engine::input_engine::CompiledKeymap> keymap_;  // hook thread
    std::once_flag started_;
};

// The process's notices.
[[nodiscard]] HookNotices& hook_notices();

}  // namespace dravel_next::services
