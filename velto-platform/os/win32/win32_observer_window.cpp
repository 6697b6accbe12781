// win32_observer_window.cpp -- the hidden observer window: clipboard viewer chain,
// WTSRegisterSessionNotification, power and colour messages, and the foreground WinEvent hook.
// Neither the window procedure nor the WinEvent callback gets a context of its own, so the
// thread's observer lives in a thread-local slot (one observer window per thread).
#include <windows.h>
// After windows.h:
#include <wtsapi32.h>

#include "velto-platform/os/system_events.hpp"
#include "velto-platform/os/win32/win32_text.hpp"

namespace velto_os {
namespace {

// Turns window messages and foreground changes into SystemEvent calls on one handler per thread.
// Opening creates an invisible window, joins the clipboard viewer chain and registers for session
// and foreground news; the window procedure and the hook callback then find the handler through
// the thread's slot. Events arrive only while that thread pumps messages. Closing must happen on
// the thread that opened, because another thread sees its own slot and not this one.
constexpr const wchar_t* CLASS_NAME = L"windows_events_observer";

struct ThreadObserver {
    SystemEventHandler* handler = nullptr;
    HWND window = nullptr;
    HWND next_viewer = nullptr;
    HWINEVENTHOOK foreground_hook = nullptr;
    bool session_registered = false;
};
thread_local ThreadObserver t_observer;

// Does nothing while no handler is set, so a message that arrives outside an open observer is
// dropped here and the window procedure needs no check of its own.
void notify(SystemEventKind kind, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (t_observer.handler == nullptr) return;
    t_observer.handler->on_system_event(
        SystemEvent{kind, reinterpret_cast<WindowId>(window), static_cast<std::uint32_t>(message),
                    static_cast<std::uintptr_t>(wparam), static_cast<std::intptr_t>(lparam)});
}

LRESULT CALLBACK observer_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_DWMCOLORIZATIONCOLORCHANGED:
            notify(SystemEventKind::theme_changed, window, message, wparam, lparam);
            return 0;
        case WM_POWERBROADCAST:
            notify(SystemEventKind::power, window, message, wparam, lparam);
            return TRUE;
        case WM_WTSSESSION_CHANGE:
            notify(SystemEventKind::session, window, message, wparam, lparam);
            return 0;
        case WM_DRAWCLIPBOARD:
            notify(SystemEventKind::clipboard_changed, window, message, wparam, lparam);
            // Each viewer has to pass the message on itself; without this, the windows behind this
            // one in the chain would stop hearing of clipboard changes.
            if (t_observer.next_viewer != nullptr)
                SendMessageW(t_observer.next_viewer, message, wparam, lparam);
            return DefWindowProcW(window, message, wparam, lparam);
        case WM_CHANGECBCHAIN:
            notify(SystemEventKind::other, window, message, wparam, lparam);
            // wparam is the window leaving the chain and lparam the one after it. With this window
            // followed by B and then C, B leaving makes C the next viewer; any other departure is
            // passed down the chain.
            if (reinterpret_cast<HWND>(wparam) == t_observer.next_viewer)
                t_observer.next_viewer = reinterpret_cast<HWND>(lparam);
            else if (t_observer.next_viewer != nullptr)
                SendMessageW(t_observer.next_viewer, message, wparam, lparam);
            return 0;
        default:
            notify(SystemEventKind::other, window, message, wparam, lparam);
            // Creation messages come through here as well, and the default handling of WM_NCCREATE
            // is what lets CreateWindowExW succeed.
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

void CALLBACK foreground_proc(HWINEVENTHOOK, DWORD, HWND window, LONG, LONG, DWORD, DWORD) {
    notify(SystemEventKind::foreground_changed, window, 0, 0, 0);
}

class Win32ObserverWindow final : public ObserverWindow {
  public:
    [[nodiscard]] std::expected<void, OsError> open(SystemEventHandler& handler) override {
        // A second open on the same thread only swaps the handler; window, hook and registrations
        // stay as they are.
        if (t_observer.window != nullptr) {
            t_observer.handler = &handler;
            return {};
        }
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSW wc{};
        wc.lpfnWndProc = observer_proc;
        wc.hInstance = instance;
        wc.lpszClassName = CLASS_NAME;
        // The class belongs to the process, so it is already there when another thread opens an
        // observer or this one opens again after close.
        if (RegisterClassW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return std::unexpected(win32::last_error());
        // Set before the window exists, because CreateWindowExW sends messages to the procedure
        // before it returns.
        t_observer.handler = &handler;
        // An ordinary top-level window that is never shown: a message-only window would not get
        // broadcasts such as WM_POWERBROADCAST.
        const HWND window =
            CreateWindowExW(0, CLASS_NAME, L"", 0, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
        if (window == nullptr) {
            t_observer.handler = nullptr;
            return std::unexpected(win32::last_error());
        }
        t_observer.window = window;
        // SetClipboardViewer sends the first WM_DRAWCLIPBOARD before it returns, which reads
        // `next_viewer` still null: the new viewer is first in the chain until then.
        t_observer.next_viewer = SetClipboardViewer(window);
        t_observer.session_registered =
            WTSRegisterSessionNotification(window, NOTIFY_FOR_THIS_SESSION) != 0;
        // Out of context means the callback runs on this thread from its message loop, so it finds
        // the right thread-local slot.
        t_observer.foreground_hook =
            SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr,
                            foreground_proc, 0, 0, WINEVENT_OUTOFCONTEXT);
        return {};
    }

    void close() override {
        if (t_observer.window == nullptr) return;
        if (t_observer.foreground_hook != nullptr) UnhookWinEvent(t_observer.foreground_hook);
        if (t_observer.session_registered) WTSUnRegisterSessionNotification(t_observer.window);
        // The chain is mended while the window still exists; destroying it first would leave its
        // neighbour forwarding to a dead handle.
        ChangeClipboardChain(t_observer.window, t_observer.next_viewer);
        DestroyWindow(t_observer.window);
        // Cleared last, since the steps above read the slot and DestroyWindow still sends messages
        // to the handler.
        t_observer = ThreadObserver{};
    }
};

}  // namespace

ObserverWindow& observer_window() {
    static Win32ObserverWindow instance;
    return instance;
}

}  // namespace velto_os
