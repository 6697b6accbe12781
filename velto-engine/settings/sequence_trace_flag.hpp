// sequence_trace_flag.hpp -- SEQUENCE_TRACE_SHOW_MENU, the process-wide copy of the heads-up
// display's sequence_trace_show_menu. Written by the engine start and by the route that stores
// a whole settings record; read by the keyboard hook thread before every key event. Nothing
// else is published with it, so relaxed loads and stores are enough.
#pragma once

#include <atomic>

namespace velto_engine::settings {

// Off until the engine start first sets it.
extern std::atomic<bool> SEQUENCE_TRACE_SHOW_MENU;

}  // namespace velto_engine::settings
