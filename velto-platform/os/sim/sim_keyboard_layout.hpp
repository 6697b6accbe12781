// sim_keyboard_layout.hpp -- a settable keyboard layout for tests and the native program; a US
// layout until told otherwise. Any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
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

    void set_layout(SimLayout layout) {
        const std::lock_guard lock(mutex_);
        layout_ = std::move(layout);
    }

    [[nodiscard]] LayoutHandle current_layout() const override {
        const std::lock_guard lock(mutex_);
        return layout_.handle;
    }
    // The simulated desktop has one layout for every window.
    [[nodiscard]] LayoutHandle foreground_layout() const override { return current_layout(); }
    [[nodiscard]] std::optional<char32_t> unshifted_char(std::uint16_t vk,
                                                         LayoutHandle layout) const override;

    // How often a character was asked for: tests check who queries the layout when.
    [[nodiscard]] std::size_t char_queries() const noexcept { return char_queries_.load(); }

  private:
    mutable std::mutex mutex_;
    SimLayout layout_;  // guarded by mutex_
    mutable std::atomic<std::size_t> char_queries_{0};
};

}  // namespace velto_os::sim
