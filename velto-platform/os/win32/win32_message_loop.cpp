// win32_message_loop.cpp -- GetMessageW loop with thread timers (SetTimer without a window).
#include <windows.h>

#include "velto-platform/os/message_loop.hpp"
#include "velto-platform/os/win32/win32_text.hpp"

namespace velto_os {
namespace {

class Win32MessageLoop final : public MessageLoop {
  public:
    [[nodiscard]] ThreadId current_thread() const override {
        // A thread has no message queue until its first USER call, and a WM_QUIT posted before
        // then is refused; peeking makes the queue, so the id given out can be posted to at once.
        MSG msg;
        PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        return static_cast<ThreadId>(GetCurrentThreadId());
    }

    [[nodiscard]] std::expected<TimerId, OsError> start_timer(
        std::chrono::milliseconds period) override {
        const UINT_PTR id = SetTimer(nullptr, 0, static_cast<UINT>(period.count()), nullptr);
        if (id == 0) return std::unexpected(win32::last_error());
        return static_cast<TimerId>(id);
    }

    [[nodiscard]] std::expected<void, OsError> stop_timer(TimerId timer) override {
        if (!KillTimer(nullptr, static_cast<UINT_PTR>(timer)))
            return std::unexpected(win32::last_error());
        return {};
    }

    void run(const std::function<void(TimerId)>& on_timer) override {
        MSG msg{};
        for (;;) {
            // -1 (only possible with a bad window filter, and we pass none) is served like a
            // message rather than ending the loop.
            if (GetMessageW(&msg, nullptr, 0, 0) == 0) break;
            // A thread timer's tick: no window, no callback.
            if (msg.message == WM_TIMER && msg.hwnd == nullptr && msg.lParam == 0) {
                if (on_timer) on_timer(static_cast<TimerId>(msg.wParam));
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    bool post_quit(ThreadId thread) override {
        return PostThreadMessageW(static_cast<DWORD>(thread), WM_QUIT, 0, 0) != 0;
    }
};

}  // namespace

MessageLoop& message_loop() {
    static Win32MessageLoop instance;
    return instance;
}

}  // namespace velto_os
