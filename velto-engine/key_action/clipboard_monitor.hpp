// clipboard_monitor.hpp -- the clipboard-monitoring gate: while it is off, the clipboard service
// stores no clipboard change. Written by the key-scheme action controller, read by the clipboard
// task; any thread.
#pragma once

#include <atomic>

namespace velto_engine::key_action {

// Off at start.
extern std::atomic<bool> should_monitor_clipboard;

}  // namespace velto_engine::key_action
