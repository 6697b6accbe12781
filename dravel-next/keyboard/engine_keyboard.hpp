// engine_keyboard.hpp -- the hook procedure and the input engine it hosts on the keyboard
// hook thread, and the execution of the engine's decisions with synthetic input.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "velto-engine/input_engine/input_engine.hpp"
#include "velto-engine/input_engine/key_output.hpp"
#include "velto-engine/input_engine/key_text.hpp"
#include "velto-lib/key/virtual_key.hpp"
#include "velto-platform/os/keyboard_hook.hpp"

namespace dravel_next::services {

// Carries out one decision; true when the hook must swallow the key.
[[nodiscard]] bool execute_key_output(const velto_engine::input_engine::KeyOutput& output);

// The hook thread's own state and its hook procedure. Lives on the hook thread, which alone
// uses it; the engine is created at the first key event after the initial keymap was left.
class KeyboardHookHost final : public velto_os::KeyEventHandler {
  public:
    // Installs the hook for this thread and stores its handle; false (logged) on failure.
    bool install();
    // Takes the handle and unhooks it.
    void uninstall();

    velto_os::HookVerdict on_key_event(const velto_os::KeyEvent& event) noexcept override {
        return keyboard_hook_proc(event);
    }
    [[nodiscard]] velto_os::HookVerdict keyboard_hook_proc(
        const velto_os::KeyEvent& event) noexcept;

    // One 10 ms tick: reinstall check, then the engine's deadlines.
    void tick();

    // Inserts or removes one of the eight sided modifier codes; others are ignored.
    void track_modifier_key(std::uint32_t code, bool down) noexcept;

    [[nodiscard]] const velto_engine::input_engine::HeldModifiers& held() const noexcept {
        return held_;
    }

  private:
    // What becomes of a key-down: passed, swallowed, swallowed with its auto-repeats (its press
    // ran an action), or swallowed and sent again behind the keys that earlier decisions of the
    // same event sent.
    enum class Route : std::uint8_t { pass, swallow, swallow_held, send_after };

    velto_os::HookVerdict modifier_change(const velto_os::KeyEvent& event,
                                          velto_lib::key::VirtualKey key) noexcept;
    velto_os::HookVerdict key_event(std::uint32_t vk, velto_lib::key::VirtualKey key,
                                    bool down) noexcept;
    // The engine's decisions carried out; the key-up rule of key_event comes after.
    Route decide_key(velto_lib::key::VirtualKey key, bool down,
                     std::uint16_t pressed_with) noexcept;
    void take_session_reset();
    void publish();
    void reinstall_check();

    std::optional<velto_engine::input_engine::InputEngine> engine_;
    velto_engine::input_engine::HeldModifiers held_;
    // Where each non-modifier key's last key-down went, by virtual key, and the modifiers
    // (passed_modifiers bits) held when it went down. `kept_once`: kept, and so are its
    // auto-repeats, which reach no decision.
    enum class KeyFate : std::uint8_t { unseen, system, kept, kept_once };
    struct KeyRecord {
        KeyFate fate = KeyFate::unseen;
        std::uint16_t pressed_with = 0;
    };
    std::array<KeyRecord, 256> keys_{};
    // Of the last key-down the engine kept back: the modifiers its pending decision (deadline,
    // interruption) sees.
    std::uint16_t pending_pressed_with_ = 0;
};

}  // namespace dravel_next::services
