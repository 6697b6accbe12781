/*
 * Sends marked synthetic keys, lifts and re-presses the user's held modifiers around them, and
 * runs the hook thread from install to unhook. release_and_store_modifiers_holding takes one count
 * of keyboard_lock and sends key-ups for the bits in passed_modifiers; restore_modifiers_holding
 * reads that mask afresh, sends key-downs and gives the count back, so the two are called as a
 * pair. Keys sent here all pass through send_inputs, which adds OWN_INPUT_MARKER.
 */
#include "dravel-next/keyboard/keyboard_events_handler.hpp"

#include <array>
#include <chrono>
#include <utility>

#include "dravel-next/keyboard/engine_keyboard.hpp"
#include "dravel-next/keyboard/hook_platform.hpp"
#include "dravel-next/keyboard/modifier_masks.hpp"
#include "velto-lib/log/log.hpp"
#include "velto-platform/os/windows_virtual_keys.hpp"

namespace dravel_next::services {
namespace {

namespace win_vk = velto_os::win_vk;

constexpr const char* KEYBOARD_EVENTS_HANDLER_TARGET =
    "dravel_next::services::keyboard_events_handler_win";

// Age past which a stored bracket counts as abandoned: at exactly 5000 ms it still blocks the next
// release call, at 5001 ms that call takes it over.
constexpr std::int64_t STALE_LOCK_MS = 5000;

struct ModifierVk {
    std::uint16_t bit;
    std::uint16_t vk;
};

// Sided keys first, the generic ones last.
constexpr std::array<ModifierVk, 11> MODIFIER_VK_TABLE{{
    {MASK_LCTRL, win_vk::lcontrol},
    {MASK_LSHIFT, win_vk::lshift},
    {MASK_LALT, win_vk::lmenu},
    {MASK_LWIN, win_vk::lwin},
    {MASK_RSHIFT, win_vk::rshift},
    {MASK_RCTRL, win_vk::rcontrol},
    {MASK_RALT, win_vk::rmenu},
    {MASK_RWIN, win_vk::rwin},
    {MASK_CTRL, win_vk::control},
    {MASK_SHIFT, win_vk::shift},
    {MASK_ALT, win_vk::menu},
}};

// A clock set before the epoch reads as 0, the value lock_time_ms keeps for "never", so a bracket
// stored then is not timed out.
std::int64_t wall_ms() {
    auto since = hook_platform().clock.wall_now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms < 0 ? 0 : ms;
}

void send_one(std::uint16_t vk, bool key_up) {
    const velto_os::KeyStroke key{vk, key_up};
    send_inputs(std::span(&key, 1));
}

void tap_masking_key() {
    send_one(MASKING_KEY, false);
    send_one(MASKING_KEY, true);
}

// One call per modifier; returns the bits of `mask` the table did not cover. Held modifiers get
// the masking key before they are lifted and after they are pressed again, so none of them is
// seen pressed and released alone.
std::uint16_t walk_modifiers(std::uint16_t mask, bool key_up) {
    // Kept from before the loop, which clears bits of `mask`; testing `mask` after it would skip
    // the closing masking tap.
    const bool masked = mask != 0;
    if (masked && key_up) tap_masking_key();
    for (const auto& [bit, vk] : MODIFIER_VK_TABLE) {
        if (mask == 0) break;
        if ((mask & bit) == 0) continue;
        send_one(vk, key_up);
        // Clearing served bits ends the loop early and leaves the uncovered ones to return: 0x28
        // sends left Ctrl (0x20) and returns 0x8, which no entry has.
        mask = static_cast<std::uint16_t>(mask & ~bit);
    }
    if (masked && !key_up) tap_masking_key();
    return mask;
}

}  // namespace

std::atomic<velto_os::HookHandle> keyboard_hook_handle{0};
std::atomic<bool> hook_reinstall_requested{false};
std::atomic<std::uint32_t> hook_reinstall_countdown{0};
std::atomic<bool> session_reset_requested{false};
KeyboardLock keyboard_lock;

void send_inputs(std::span<const velto_os::KeyStroke> keys) {
    if (keys.empty()) return;
    (void)hook_platform().input.send_keys(keys, OWN_INPUT_MARKER);
}

void tap_vk(std::uint16_t vk) {
    send_one(vk, false);
    send_one(vk, true);
}

void send_chord(std::uint16_t vk, std::uint16_t modifier) {
    send_one(modifier, false);
    tap_vk(vk);
    send_one(modifier, true);
}

void send_chord_multi(std::uint16_t vk, std::span<const std::uint16_t> modifiers) {
    for (std::uint16_t m : modifiers) send_one(m, false);
    tap_vk(vk);
    for (std::uint16_t m : modifiers) send_one(m, true);
}

HeldModifierVks modifier_vks(std::uint16_t mask) noexcept {
    HeldModifierVks out;
    for (const auto& [bit, vk] : MODIFIER_VK_TABLE) {
        // `vks` has 11 places, one per table entry, so `count` stays in bounds even with every bit
        // set.
        if ((mask & bit) != 0) out.vks[out.count++] = vk;
    }
    return out;
}

void release_and_store_modifiers_holding() {
    const std::int64_t now = wall_ms();
    if (keyboard_lock.modifiers_stored.load()) {
        const std::int64_t taken = keyboard_lock.lock_time_ms.load();
        // The wall clock can be set back, so a stored time later than `now` is not taken as stale.
        // With 3000 stored and 9000 now, the age of 6000 forces the unlock.
        if (taken != 0 && now > taken && now - taken > STALE_LOCK_MS) {
            VLOG_WARN(KEYBOARD_EVENTS_HANDLER_TARGET,
                      "Keyboard lock timeout detected, forcing unlock");
            // Only the stale bracket's own hold is given back; other holders keep theirs.
            if (keyboard_lock.modifiers_stored.exchange(false)) keyboard_lock.release();
        } else {
            VLOG_DEBUG(KEYBOARD_EVENTS_HANDLER_TARGET, "skip cause already locked");
            return;
        }
    }
    // Decides between callers that both saw the flag clear: one gets false and goes on, the other
    // leaves without taking a hold.
    if (keyboard_lock.modifiers_stored.exchange(true)) {
        VLOG_DEBUG(KEYBOARD_EVENTS_HANDLER_TARGET, "skip cause already locked");
        return;
    }
    keyboard_lock.lock_time_ms.store(now);
    keyboard_lock.acquire();
    const std::uint16_t mask = passed_modifiers.load();
    VLOG_DEBUG(KEYBOARD_EVENTS_HANDLER_TARGET, "release_and_store_modifiers_holding 0 -> {:b}",
               mask);
    // The lock stays held on this return too, so restore_modifiers_holding is still needed to give
    // it back.
    if (mask == 0) {
        VLOG_DEBUG(KEYBOARD_EVENTS_HANDLER_TARGET, "skip release modifiers");
        return;
    }
    const std::uint16_t rest = walk_modifiers(mask, true);
    VLOG_DEBUG(KEYBOARD_EVENTS_HANDLER_TARGET, "clean_kbd_status -1 -> {:b}", rest);
}

void restore_modifiers_holding() {
    if (!keyboard_lock.modifiers_stored.load()) {
        VLOG_DEBUG(KEYBOARD_EVENTS_HANDLER_TARGET, "skip cause not locked");
        return;
    }
    // The mask as it is now, not the one that was lifted: a bit cleared in between gets no
    // key-down.
    const std::uint16_t mask = passed_modifiers.load();
    VLOG_DEBUG(KEYBOARD_EVENTS_HANDLER_TARGET, "restore_modifiers_holding 0 -> {:b}", mask);
    std::uint16_t rest = 0;
    if (mask == 0) {
        VLOG_DEBUG(KEYBOARD_EVENTS_HANDLER_TARGET, "skip release modifiers");
    } else {
        rest = walk_modifiers(mask, false);
    }
    // Comes after the key-downs, so they are sent with the lock still held. The exchange keeps the
    // hold from being given back twice if another caller has already cleared the flag.
    if (keyboard_lock.modifiers_stored.exchange(false)) keyboard_lock.release();
    VLOG_DEBUG(KEYBOARD_EVENTS_HANDLER_TARGET, "restore_modifiers_holding -1 -> {:b}", rest);
}

velto_os::HookHandle remove_keyboard_hook() {
    // Swapping in 0 hands the handle to a single caller, so threads arriving together unhook it
    // once.
    const velto_os::HookHandle old = keyboard_hook_handle.exchange(0);
    if (old != 0) (void)hook_platform().hook.uninstall(old);
    return old;
}

void run_keyboard_hook_thread() {
    VLOG_DEBUG("dravel_next", "dvn 3.1");
    KeyboardHookHost host;
    if (!host.install()) return;
    auto& loop = hook_platform().loop;
    auto timer = loop.start_timer(HOOK_TICK);
    if (!timer) {
        // Not fatal: the loop below still serves the thread's messages, but host.tick() is never
        // called.
        VLOG_ERROR(KEYBOARD_EVENTS_HANDLER_TARGET,
                   "[hook] SetTimer failed — engine timeout polling and hook recovery are OFF");
    }
    loop.run([&](velto_os::TimerId id) {
        if (timer && id == *timer) host.tick();
    });
    if (timer) {
        if (auto stopped = loop.stop_timer(*timer); !stopped) {
            VLOG_WARN(KEYBOARD_EVENTS_HANDLER_TARGET, "[hook] KillTimer failed -> {}",
                      stopped.error().message);
        }
    }
    host.uninstall();
}

}  // namespace dravel_next::services
