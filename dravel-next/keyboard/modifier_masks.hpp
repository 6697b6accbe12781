// modifier_masks.hpp -- what the hook, the synthetic input and the observer share: the marker of
// our own synthetic key events, the two process-wide modifier masks and key code -> virtual key.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

namespace dravel_next::services {

// Carried in dwExtraInfo of every key event we inject, so the hook lets it pass untouched.
inline constexpr std::uintptr_t OWN_INPUT_MARKER = 0x44564E58;  // "DVNX"

// Bits of both masks.
inline constexpr std::uint16_t MASK_SHIFT = 0x1;  // VK_SHIFT
inline constexpr std::uint16_t MASK_CTRL = 0x2;   // VK_CONTROL
inline constexpr std::uint16_t MASK_ALT = 0x4;    // VK_MENU
inline constexpr std::uint16_t MASK_LSHIFT = 0x10;
inline constexpr std::uint16_t MASK_LCTRL = 0x20;
inline constexpr std::uint16_t MASK_LALT = 0x40;
inline constexpr std::uint16_t MASK_LWIN = 0x80;
inline constexpr std::uint16_t MASK_RSHIFT = 0x100;
inline constexpr std::uint16_t MASK_RCTRL = 0x200;
inline constexpr std::uint16_t MASK_RALT = 0x400;
inline constexpr std::uint16_t MASK_RWIN = 0x800;

inline constexpr std::uint16_t SHIFT_FAMILY = 0x111;
inline constexpr std::uint16_t CTRL_FAMILY = 0x222;
inline constexpr std::uint16_t ALT_FAMILY = 0x444;
inline constexpr std::uint16_t WIN_FAMILY = 0x880;

// Physical modifier keys as the hook saw them.
extern std::atomic<std::uint16_t> ModifierState;
// Modifier keys whose key-down the hook let through to the system.
extern std::atomic<std::uint16_t> passed_modifiers;

// The mask bit of a modifier virtual key; 0 for any other virtual key.
[[nodiscard]] std::uint16_t modifier_bit_of_vk(std::uint32_t vk) noexcept;

// Clears both masks (screen lock, unlock, resume). The hook thread's held set is its own.
void reset_modifier_state() noexcept;

// None for a number that is not a key code or a key without a virtual key.
[[nodiscard]] std::optional<std::uint16_t> key_code_to_vk(std::uint32_t code);

}  // namespace dravel_next::services
