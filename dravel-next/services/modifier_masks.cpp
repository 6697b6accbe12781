/*
 * Maps Windows virtual-key codes to modifier mask bits and owns the two shared atomic masks.
 */
#include "dravel-next/services/modifier_masks.hpp"

#include "velto-lib/key/virtual_key.hpp"

namespace dravel_next::services {

std::atomic<std::uint16_t> ModifierState{0};
std::atomic<std::uint16_t> passed_modifiers{0};

// The generic codes (16 to 18) and the sided ones return different constants: 16 gives MASK_SHIFT,
// 160 gives MASK_LSHIFT. Zero means the key is no modifier.
std::uint16_t modifier_bit_of_vk(std::uint32_t vk) noexcept {
    switch (vk) {
        case 16:
            return MASK_SHIFT;
        case 17:
            return MASK_CTRL;
        case 18:
            return MASK_ALT;
        case 160:
            return MASK_LSHIFT;
        case 162:
            return MASK_LCTRL;
        case 164:
            return MASK_LALT;
        case 91:
            return MASK_LWIN;
        case 161:
            return MASK_RSHIFT;
        case 163:
            return MASK_RCTRL;
        case 165:
            return MASK_RALT;
        case 92:
            return MASK_RWIN;
        default:
            return 0;
    }
}

// Two separate stores: another thread can briefly see one mask cleared and the other not.
void reset_modifier_state() noexcept {
    ModifierState.store(0);
    passed_modifiers.store(0);
}

// Empty when the code names no key or the key has no virtual-key code.
std::optional<std::uint16_t> key_code_to_vk(std::uint32_t code) {
    auto key = velto_lib::key::key_from_code(code);
    if (!key) return std::nullopt;
    return velto_lib::key::key_to_vk(*key);
}

}  // namespace dravel_next::services
