// keyboard_handling_mode.hpp -- whether the keyboard path records key sets for the preferences
// page. One process-wide byte: the recording routes switch it, the keyboard hook thread reads it
// before each key (lock-free, so the hook never waits).
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

namespace velto_engine::key_action {

enum class KeyboardHandlingMode : std::uint8_t { Normal = 0, Recording = 2 };

[[nodiscard]] constexpr std::string_view name(KeyboardHandlingMode mode) noexcept {
    switch (mode) {
        case KeyboardHandlingMode::Normal:
            return "Normal";
        case KeyboardHandlingMode::Recording:
            return "Recording";
    }
    return "?";
}

// The action controller's `keyboard_event_handling_way`.
[[nodiscard]] std::atomic<KeyboardHandlingMode>& keyboard_event_handling_way() noexcept;

}  // namespace velto_engine::key_action
