/*
 * Maps modifier virtual keys to mask bits, holds and clears the two process-wide masks, and
 * resolves key codes to virtual keys in two steps, through the key type of velto_lib.
 */
#include "dravel-next/keyboard/modifier_masks.hpp"

#include "velto-lib/key/virtual_key.hpp"
#include "velto-platform/os/windows_virtual_keys.hpp"

namespace dravel_next::services {

namespace win_vk = velto_os::win_vk;

std::atomic<std::uint16_t> ModifierState{0};
std::atomic<std::uint16_t> passed_modifiers{0};

std::uint16_t modifier_bit_of_vk(std::uint32_t vk) noexcept {
    switch (vk) {
        // Generic and sided keys have separate bits: shift gives 0x1 and lshift 0x10, and
        // SHIFT_FAMILY (0x111) covers both along with the right one.
        case win_vk::shift:
            return MASK_SHIFT;
        case win_vk::control:
            return MASK_CTRL;
        case win_vk::menu:
            return MASK_ALT;
        case win_vk::lshift:
            return MASK_LSHIFT;
        case win_vk::lcontrol:
            return MASK_LCTRL;
        case win_vk::lmenu:
            return MASK_LALT;
        case win_vk::lwin:
            return MASK_LWIN;
        case win_vk::rshift:
            return MASK_RSHIFT;
        case win_vk::rcontrol:
            return MASK_RCTRL;
        case win_vk::rmenu:
            return MASK_RALT;
        case win_vk::rwin:
            return MASK_RWIN;
        default:
            return 0;
    }
}

void reset_modifier_state() noexcept {
    // Two separate stores, so another thread may briefly see ModifierState cleared while
    // passed_modifiers still has its bits.
    ModifierState.store(0);
    passed_modifiers.store(0);
}

std::optional<std::uint16_t> key_code_to_vk(std::uint32_t code) {
    auto key = velto_lib::key::key_from_code(code);
    if (!key) return std::nullopt;
    return velto_lib::key::key_to_vk(*key);
}

}  // namespace dravel_next::services
