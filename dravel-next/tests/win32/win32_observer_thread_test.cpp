// The observer thread on the real hidden window, under Wine. Wine sends no session or power
// notifications of its own and never calls the foreground hook back, so the test sends the window
// the messages the system would.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dravel-next/keyboard/keyboard_events_handler.hpp"
#include "dravel-next/keyboard/modifier_masks.hpp"
#include "dravel-next/observer/windows_event_observer.hpp"
#include "dravel-next/tests/hook_sim_support.hpp"
#include "velto-platform/os/message_loop.hpp"

namespace dravel_next::testing {
namespace {

using namespace std::chrono_literals;
using namespace services;

// EnumWindows hands `found` through as a number; it is the address of the caller's HWND. The
// process id is compared too, since another process may have a window of the same class.
BOOL CALLBACK find_observer(HWND window, LPARAM found) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t name[64] = {};
    if (pid == GetCurrentProcessId() && GetClassNameW(window, name, 64) > 0 &&
        std::wstring_view(name) == L"windows_events_observer") {
        *reinterpret_cast<HWND*>(found) = window;
        // FALSE ends the enumeration at the first match.
        return FALSE;
    }
    return TRUE;
}

// The window is created on the observer thread at some later moment, so this looks again each
// millisecond and returns null after 10 s.
HWND observer_window_of_this_process() {
    HWND found = nullptr;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (found == nullptr && std::chrono::steady_clock::now() < until) {
        EnumWindows(find_observer, reinterpret_cast<LPARAM>(&found));
        if (found == nullptr) std::this_thread::sleep_for(1ms);
    }
    return found;
}

TEST(Win32ObserverThread, WindowMessagesReachTheObserverAndTheWindowGoesWithTheThread) {
    reset_keyboard_globals();
    std::atomic<int> tray_updates{0};
    ObserverLinks links;
    links.system_theme = [] { return std::expected<SystemTheme, std::string>(SystemTheme::dark); };
    // Counts dark themes only, so the count also proves that the value from system_theme arrives
    // here.
    links.update_tray_icon = [&](SystemTheme theme) {
        if (theme == SystemTheme::dark) tray_updates.fetch_add(1);
    };
    std::atomic<velto_os::ThreadId> thread_id{0};
    std::thread observer([&] {
        thread_id.store(velto_os::message_loop().current_thread());
        run_windows_events_observer(observer_platform(), links);
    });
    const HWND window = observer_window_of_this_process();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window));

    passed_modifiers.store(MASK_LSHIFT);
    // SendMessageW returns only after the observer thread has handled the message, so its effects
    // can be checked at once.
    EXPECT_EQ(SendMessageW(window, WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 0), 0);
    // Reads the flag and clears it, so that the same flag checked after the resume below can only
    // come from the resume.
    EXPECT_TRUE(session_reset_requested.exchange(false));
    EXPECT_EQ(passed_modifiers.load(), 0);
    EXPECT_FALSE(hook_reinstall_requested.load()) << "a lock does not reinstall the hook";

    EXPECT_EQ(SendMessageW(window, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0), TRUE);
    EXPECT_TRUE(session_reset_requested.load());
    EXPECT_TRUE(hook_reinstall_requested.load());
    EXPECT_EQ(SendMessageW(window, WM_POWERBROADCAST, PBT_APMSUSPEND, 0), TRUE);

    EXPECT_EQ(SendMessageW(window, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0), 0);
    // Exactly one: the colour change asked for an update, and neither the start nor the earlier
    // messages did.
    EXPECT_EQ(tray_updates.load(), 1);

    EXPECT_TRUE(velto_os::message_loop().post_quit(thread_id.load()));
    // Joined before the window is checked, because the window goes only as the thread ends. The
    // join also keeps `links` and the counters alive for as long as the thread uses them.
    observer.join();
    EXPECT_FALSE(IsWindow(window));
    reset_keyboard_globals();
}

}  // namespace
}  // namespace dravel_next::testing
