// hook_session.hpp -- the hook host's one hook thread: the engine program's own hook thread body
// (input engine and synthetic input), or a hook that passes every event, each on a thread of its
// own until it is stopped. Start and stop from the one thread that owns the session.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "dravel-next/host/forwarding_keyboard_hook.hpp"
#include "dravel-next/keyboard/hook_platform.hpp"

namespace dravel_next::host {

enum class HookMode : std::uint8_t { engine, pass_through };
[[nodiscard]] std::string_view name(HookMode mode);

class HookSession {
  public:
    // `platform` is what the hook thread works on; it stays in force while the session lives.
    HookSession(HookMode mode, services::HookPlatform platform);
    ~HookSession();
    HookSession(const HookSession&) = delete;
    HookSession& operator=(const HookSession&) = delete;

    // Starts the thread and waits, at most `limit`, until its hook is installed. The error text
    // says why there is no hook.
    [[nodiscard]] std::expected<void, std::string> start(std::chrono::milliseconds limit);
    // Ends the thread's message loop, which removes the hook, and waits for the thread.
    void stop();

  private:
    // Reports the first installation to the thread that waits in `start`.
    class SignallingHook final : public ForwardingKeyboardHook {
      public:
        SignallingHook(velto_os::KeyboardHook& inner, HookSession& session)
            : ForwardingKeyboardHook(inner), session_(session) {}
        [[nodiscard]] std::expected<velto_os::HookHandle, velto_os::HookInstallError> install(
            velto_os::KeyEventHandler& handler) override;

      private:
        HookSession& session_;
    };

    void thread_body();
    void report(std::expected<void, std::string> installed);

    HookMode mode_;
    SignallingHook hook_;
    services::ScopedHookPlatform platform_;
    std::thread thread_;
    std::atomic<velto_os::ThreadId> thread_id_{0};
    std::atomic<bool> ended_{false};

    std::mutex mutex_;
    std::condition_variable reported_;
    std::optional<std::expected<void, std::string>> installed_;  // guarded by mutex_
};

}  // namespace dravel_next::host
