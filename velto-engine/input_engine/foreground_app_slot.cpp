/*
 * Hands every caller the same slot object.
 */
#include "velto-engine/input_engine/foreground_app_slot.hpp"

namespace velto_engine::input_engine {

ForegroundAppSlot& pending_foreground_app() {
    // Built on first use; concurrent first calls construct it once.
    static ForegroundAppSlot slot;
    return slot;
}

}  // namespace velto_engine::input_engine
