// keyboard_hook.hpp -- the low-level keyboard hook (WH_KEYBOARD_LL): every key event of the desktop
// is offered to the handler of the thread that installed it, on that thread, while the thread runs
// its message loop (message_loop.hpp). `install` on the hook thread; `uninstall` any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "velto-platform/os/os_error.hpp"

namespace velto_os {

// The window message of a key event (the hook's wParam). Other values can arrive and are kept.
enum class KeyMessage : std::uint32_t {
    key_down = 0x100,      // WM_KEYDOWN
    key_up = 0x101,        // WM_KEYUP
    sys_key_down = 0x104,  // WM_SYSKEYDOWN
    sys_key_up = 0x105,    // WM_SYSKEYUP
};
[[nodiscard]] std::string_view name(KeyMessage message);

// Bits of KeyEvent::flags (the LLKHF_* values).
inline constexpr std::uint32_t KEY_FLAG_EXTENDED = 0x01;
inline constexpr std::uint32_t KEY_FLAG_LOWER_IL_INJECTED = 0x02;
inline constexpr std::uint32_t KEY_FLAG_INJECTED = 0x10;
inline constexpr std::uint32_t KEY_FLAG_ALTDOWN = 0x20;
inline constexpr std::uint32_t KEY_FLAG_UP = 0x80;

// One event as the system reports it (KBDLLHOOKSTRUCT and the message).
struct KeyEvent {
    KeyMessage message = KeyMessage::key_down;
    std::uint32_t vk = 0;
    std::uint32_t scan_code = 0;
    std::uint32_t flags = 0;
    std::uint32_t time = 0;  // the system's millisecond tick
    std::uintptr_t extra_info = 0;

    [[nodiscard]] bool injected() const noexcept { return (flags & KEY_FLAG_INJECTED) != 0; }
    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

enum class HookVerdict : std::uint8_t {
    pass,     // on to the next hook and the system (CallNextHookEx)
    swallow,  // the event ends here
};
[[nodiscard]] std::string_view name(HookVerdict verdict);

// Implemented by the hook thread. Runs on the thread that installed the hook; must not block.
class KeyEventHandler {
  public:
    virtual ~KeyEventHandler() = default;
    [[nodiscard]] virtual HookVerdict on_key_event(const KeyEvent& event) noexcept = 0;
};

// The hook's handle value (HHOOK); 0 stands for none.
using HookHandle = std::uintptr_t;

// Which step of an installation failed: the module handle or the hook itself.
enum class HookInstallStep : std::uint8_t { module_handle, set_hook };
[[nodiscard]] std::string_view name(HookInstallStep step);

struct HookInstallError {
    HookInstallStep step = HookInstallStep::set_hook;
    OsError error;
    friend bool operator==(const HookInstallError&, const HookInstallError&) = default;
};

class KeyboardHook {
  public:
    virtual ~KeyboardHook() = default;

    // Installs a hook on the calling thread whose events go to `handler`, which must outlive it.
    // A thread has one handler: a second installation on the same thread replaces it for both.
    // Events with a negative code or no event data pass without reaching the handler.
    [[nodiscard]] virtual std::expected<HookHandle, HookInstallError> install(
        KeyEventHandler& handler) = 0;

    // Any thread. Removing a hook that is already gone is an error.
    [[nodiscard]] virtual std::expected<void, OsError> uninstall(HookHandle hook) = 0;
};

// The process's backend: win32 in the Windows build, natively the simulated desktop.
[[nodiscard]] KeyboardHook& keyboard_hook();

}  // namespace velto_os
