// hook_timing.hpp -- how long the hook procedure takes per key event: a keyboard-hook decorator
// that times every call of the installed handler into a buffer fixed before the hook is
// installed. The hook thread records; other threads read only after that thread has ended.
#pragma once

#include <cstdint>
#include <expected>
#include <ostream>
#include <span>
#include <vector>

#include "dravel-next/host/forwarding_keyboard_hook.hpp"
#include "velto-platform/os/clock.hpp"

namespace dravel_next::host {

// One timed call: from entering the handler to its verdict, with what the verdict was given for.
struct TimedKeyEvent {
    std::uint64_t nanoseconds = 0;
    std::uint64_t entered = 0;  // the clock's reading on entry, in nanoseconds
    std::uint32_t vk = 0;
    velto_os::KeyMessage message = velto_os::KeyMessage::key_down;
    velto_os::HookVerdict verdict = velto_os::HookVerdict::pass;
    bool own_input = false;  // carried our own marker: one of our synthetic keys coming back
};

// Fixed capacity; once full, further events are counted but not kept.
class TimingRecorder {
  public:
    explicit TimingRecorder(std::size_t capacity);

    void record(const TimedKeyEvent& event) noexcept {
        if (size_ < events_.size()) {
            events_[size_++] = event;
        } else {
            ++dropped_;
        }
    }
    [[nodiscard]] std::span<const TimedKeyEvent> events() const noexcept {
        return {events_.data(), size_};
    }
    [[nodiscard]] std::uint64_t dropped() const noexcept { return dropped_; }
    void clear() noexcept {
        size_ = 0;
        dropped_ = 0;
    }

  private:
    std::vector<TimedKeyEvent> events_;
    std::size_t size_ = 0;
    std::uint64_t dropped_ = 0;
};

// One line per event, oldest first: the nanoseconds, the entry time, then the virtual key, the
// message, the verdict and "own" for our own synthetic keys ("8400 91234567 72 key_down swallow").
// The entry time lets another process on the same monotonic clock (the probe window) say when the
// event's effect reached it.
void write_timings(std::ostream& out, std::span<const TimedKeyEvent> events);

// Installs through `inner` a handler that times the one it is given. One hook at a time.
class TimingKeyboardHook final : public ForwardingKeyboardHook {
  public:
    TimingKeyboardHook(velto_os::KeyboardHook& inner, velto_os::Clock& clock,
                       TimingRecorder& recorder)
        : ForwardingKeyboardHook(inner), timed_(clock, recorder) {}

    [[nodiscard]] std::expected<velto_os::HookHandle, velto_os::HookInstallError> install(
        velto_os::KeyEventHandler& handler) override;

  private:
    class TimedHandler final : public velto_os::KeyEventHandler {
      public:
        TimedHandler(velto_os::Clock& clock, TimingRecorder& recorder)
            : clock_(clock), recorder_(recorder) {}
        velto_os::HookVerdict on_key_event(const velto_os::KeyEvent& event) noexcept override;
        velto_os::KeyEventHandler* target = nullptr;

      private:
        velto_os::Clock& clock_;
        TimingRecorder& recorder_;
    };

    TimedHandler timed_;
};

}  // namespace dravel_next::host
