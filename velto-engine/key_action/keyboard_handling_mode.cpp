/*
 * Hands out one function-local static atomic by reference, so all callers share the mode.
 */
#include "velto-engine/key_action/keyboard_handling_mode.hpp"

namespace velto_engine::key_action {

std::atomic<KeyboardHandlingMode>& keyboard_event_handling_way() noexcept {
    static std::atomic<KeyboardHandlingMode> mode{KeyboardHandlingMode::Normal};
    return mode;
}

}  // namespace velto_engine::key_action
