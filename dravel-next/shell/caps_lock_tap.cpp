/*
 * Sends one Caps Lock tap; the restore relies on what the first call stored, so the order of the
 * three calls matters.
 */
#include "dravel-next/shell/caps_lock_tap.hpp"

#include <cstdint>

#include "dravel-next/keyboard/keyboard_events_handler.hpp"

namespace dravel_next::shell {
namespace {

constexpr std::uint16_t vk_capital = 20;

}  // namespace

void tap_caps_lock_released() {
    services::release_and_store_modifiers_holding();
    services::tap_vk(vk_capital);
    services::restore_modifiers_holding();
}

}  // namespace dravel_next::shell
