// keyboard_events_handler.hpp -- the keyboard hook thread's process-wide state, synthetic key
// helpers and the release and restore of the modifiers the user holds around synthetic keys.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "dravel-next/keyboard/keyboard_lock.hpp"
#include "velto-platform/os/input_injector.hpp"
#include "velto-platform/os/keyboard_hook.hpp"
#include "velto-platform/os/windows_virtual_keys.hpp"

namespace dravel_next::services {

// The installed hook (0: none).
extern std::atomic<velto_os::HookHandle> keyboard_hook_handle;
// Set by the observer thread (unlock, resume) and by a failed reinstall; read by the timer.
extern std::atomic<bool> hook_reinstall_requested;
// The hook thread's timer: tap/hold deadlines are seen at most one period late.
inline constexpr std::chrono::milliseconds HOOK_TICK{10};
// After a failed reinstall, the next try waits this many ticks of HOOK_TICK (about one second).
inline constexpr std::uint32_t REINSTALL_RETRY_TICKS = 100;

// Timer ticks (of HOOK_TICK) to wait before the reinstall is tried.
extern std::atomic<std::uint32_t> hook_reinstall_countdown;
// Set on screen lock, unlock and resume; taken by the hook procedure.
extern std::atomic<bool> session_reset_requested;

// The scan code that the hook swallows while the keyboard lock is held.
inline constexpr std::uint32_t LOCKED_SCAN_CODE = 554;

using InputList = std::vector<velto_os::KeyStroke>;

// One SendInput call, every event marked; nothing for an empty list.
void send_inputs(std::span<const velto_os::KeyStroke> keys);
// A key-down and a key-up, each in its own call.
void tap_vk(std::uint16_t vk);
void send_chord(std::uint16_t vk, std::uint16_t modifier);
// Modifier downs in order, the key's tap, modifier ups in the same order.
void send_chord_multi(std::uint16_t vk, std::span<const std::uint16_t> modifiers);

// Modifier virtual keys in release order; at most 11.
struct HeldModifierVks {
    std::uint16_t vks[11] = {};
    std::size_t count = 0;
    [[nodiscard]] const std::uint16_t* begin() const noexcept { return vks; }
    [[nodiscard]] const std::uint16_t* end() const noexcept { return vks + count; }
};
// The virtual keys of the bits set in `mask`, in release order.
[[nodiscard]] HeldModifierVks modifier_vks(std::uint16_t mask) noexcept;

// Sent, marked, while a held Alt or Win key is lifted or pressed again around synthetic keys, so
// the system never sees that key alone (which opens the menu bar or the Start menu).
inline constexpr std::uint16_t MASKING_KEY = velto_os::win_vk::unassigned_e8;

// Takes the keyboard lock and lifts the held modifiers; paired with restore_modifiers_holding.
void release_and_store_modifiers_holding();
void restore_modifiers_holding();

// Any thread: takes the hook out of the handle and unhooks it. The old handle, 0 when none.
velto_os::HookHandle remove_keyboard_hook();

// The thread body: installs the hook, starts the 10 ms timer and serves the thread's messages.
void run_keyboard_hook_thread();

}  // namespace dravel_next::services
