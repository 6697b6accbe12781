// win32_keyboard_hook.cpp -- SetWindowsHookExW(WH_KEYBOARD_LL). The system calls the hook
// procedure on the installing thread while it waits for messages; the procedure finds that
// thread's handler in a thread-local slot, as the procedure gets no context of its own.
#include <windows.h>

#include "velto-platform/os/keyboard_hook.hpp"
#include "velto-platform/os/win32/win32_text.hpp"

namespace velto_os {
namespace {

// Only the address is kept, so the handler must outlive the hook. A second install on the same
// thread replaces the handler for both hooks.
thread_local KeyEventHandler* t_handler = nullptr;

LRESULT CALLBACK keyboard_hook_proc(int code, WPARAM wparam, LPARAM lparam) {
    // Windows requires a negative code to be passed on untouched.
    if (code < 0 || lparam == 0 || t_handler == nullptr)
        return CallNextHookEx(nullptr, code, wparam, lparam);
    const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
    const KeyEvent event{static_cast<KeyMessage>(static_cast<std::uint32_t>(wparam)),
                         static_cast<std::uint32_t>(info->vkCode),
                         static_cast<std::uint32_t>(info->scanCode),
                         static_cast<std::uint32_t>(info->flags),
                         static_cast<std::uint32_t>(info->time),
                         static_cast<std::uintptr_t>(info->dwExtraInfo)};
    // A nonzero result keeps the key from the rest of the chain and from the target window. The
    // handler runs while the system holds the key back, so it must return quickly.
    if (t_handler->on_key_event(event) == HookVerdict::swallow) return 1;
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

class Win32KeyboardHook final : public KeyboardHook {
  public:
    [[nodiscard]] std::expected<HookHandle, HookInstallError> install(
        KeyEventHandler& handler) override {
        // Set before the hook exists, so the first event already finds its handler. Call install
        // on the thread that will pump messages.
        t_handler = &handler;
        const HMODULE module = GetModuleHandleW(nullptr);
        if (module == nullptr)
            return std::unexpected(
                HookInstallError{HookInstallStep::module_handle, win32::last_error()});
        // Thread id 0 covers every thread of the desktop; a low-level hook can only be installed
        // that way.
        const HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, keyboard_hook_proc, module, 0);
        if (hook == nullptr || hook == reinterpret_cast<HHOOK>(-1))
            return std::unexpected(
                HookInstallError{HookInstallStep::set_hook, win32::last_error()});
        return reinterpret_cast<HookHandle>(hook);
    }

    [[nodiscard]] std::expected<void, OsError> uninstall(HookHandle hook) override {
        if (!UnhookWindowsHookEx(reinterpret_cast<HHOOK>(hook)))
            return std::unexpected(win32::last_error());
        return {};
    }
};

}  // namespace

// The shared object holds no state itself; handlers live in each thread's slot.
KeyboardHook& keyboard_hook() {
    static Win32KeyboardHook instance;
    return instance;
}

}  // namespace velto_os
