/*
 * Defines the one shared gate flag, constant-initialized before dynamic initializers run.
 */
#include "velto-engine/key_action/clipboard_monitor.hpp"

namespace velto_engine::key_action {

std::atomic<bool> should_monitor_clipboard{false};

}  // namespace velto_engine::key_action
