// sim_keyboard_layout.hpp -- a settable keyboard layout for tests and the native program; a US
// layout until told otherwise. Set it before other threads use it; reads are then any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "velto-platform/os/keyboard_layout.hpp"

namespace velto_os::sim {

// What one virtual key types on a simulated layout.
struct SimKey {
    enum class Kind : std::uint8_t { character, dead };
    Kind kind = Kind::character;
    char32_t character = 0;  // the dead key's own character for `dead`
};

struct SimLayout {
    LayoutHandle handle = 0;
    std::map<std::uint16_t, SimKey> keys;  // virtual keys absent here type nothing

    // US English (0x04090409): letters, digits, space and the OEM punctuation keys.
    [[nodiscard]] static SimLayout us();
};

class SimKeyboardLayout final : public KeyboardLayout {
  public:
    SimKeyboardLayout() : layout_(SimLayout::us()) {}
    explicit SimKeyboardLayout(SimLayout layout) : layout_(std::move(layout)) {}

    void set_layout(SimLayout layout) { layout_ = std::move(layout); }

    [[nodiscard]] LayoutHandle current_layout() const override { return layout_.handle; }
    [[nodiscard]] std::optional<char32_t> unshifted_char(std::uint16_t vk,
                                                         LayoutHandle layout) const override;

  private:
    SimLayout layout_;
};

}  // namespace velto_os::sim
