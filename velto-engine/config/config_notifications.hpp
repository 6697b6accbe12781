// config_notifications.hpp -- what the keymap's outcomes tell the rest of the system: the config
// state, the event bus, the log and the UI program (through the notifier of ui_notifier.hpp).
// Any thread: the UI requests run as tasks on `engine_runtime`, so no caller ever waits on the
// UI program.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto_engine::config {

// Records the failure in the config state (the last good keymap stays in use) and tells the UI
// program, once its session has registered.
void report_config_load_failure(std::string_view kind, const std::string& details);
void notify_config_reloaded();
void notify_config_warning(const std::string& text);
void notify_layer_changed(const std::vector<std::string>& stack, const std::string& active_name);

// The layer ids of the last layer-stack change (GET "/vle/layer-stack"); none before the first.
[[nodiscard]] std::optional<std::vector<std::string>> layer_stack_snapshot();

}  // namespace velto_engine::config
