// foreground_app_slot.hpp -- the slot through which the platform reports the foreground
// application id to the input engine (`pending_foreground_app`). The system event observer puts;
// the hook thread's engine takes it at the start of each operation.
#pragma once

#include <string>

#include "velto-engine/input_engine/one_place_slot.hpp"

namespace velto_engine::input_engine {

using ForegroundAppSlot = OnePlaceSlot<std::string>;

// The process-wide slot.
[[nodiscard]] ForegroundAppSlot& pending_foreground_app();

}  // namespace velto_engine::input_engine
