// sim_keyboard_layout.cpp -- the simulated layouts.
#include "velto-platform/os/sim/sim_keyboard_layout.hpp"

namespace velto_os::sim {

SimLayout SimLayout::us() {
    SimLayout layout;
    layout.handle = 0x04090409;
    // Key entries go in by virtual-key code. None of them is a dead key, so a test that needs one
    // passes its own layout.
    const auto put = [&layout](std::uint16_t vk, char32_t c) {
        layout.keys[vk] = SimKey{SimKey::Kind::character, c};
    };
    // Digit and letter keys have the ASCII code of the digit or capital letter, so one value
    // serves as key and start of the result: 0x41 is stored with U'A' - U'A' + U'a', which is
    // U'a'.
    for (char32_t c = U'0'; c <= U'9'; ++c) put(static_cast<std::uint16_t>(c), c);
    for (char32_t c = U'A'; c <= U'Z'; ++c) put(static_cast<std::uint16_t>(c), c - U'A' + U'a');
    put(0x20, U' ');
    put(0xBA, U';');
    put(0xBB, U'=');
    put(0xBC, U',');
    put(0xBD, U'-');
    put(0xBE, U'.');
    put(0xBF, U'/');
    put(0xC0, U'`');
    put(0xDB, U'[');
    put(0xDC, U'\\');
    put(0xDD, U']');
    put(0xDE, U'\'');
    return layout;
}

std::optional<char32_t> SimKeyboardLayout::unshifted_char(std::uint16_t vk,
                                                          LayoutHandle layout) const {
    // Counted before the layout check, so a query that yields nothing counts too.
    char_queries_.fetch_add(1);
    const std::lock_guard lock(mutex_);
    if (layout != layout_.handle) return std::nullopt;  // a layout this desktop does not have
    const auto it = layout_.keys.find(vk);
    // A dead key holds a character, yet it gives none here, just like a key missing from the map.
    if (it == layout_.keys.end() || it->second.kind == SimKey::Kind::dead) return std::nullopt;
    return it->second.character;
}

}  // namespace velto_os::sim
