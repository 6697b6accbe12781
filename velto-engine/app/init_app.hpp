// init_app.hpp -- the engine's foundations brought up in their fixed order before any engine
// service runs: the environment, logging, the store, the two migration phases around the user
// settings and the launch record; ends with the App record, not yet published. Runs once, inside
// the engine start task; a fatal error here ends that task.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "velto-engine/app/app.hpp"
#include "velto-engine/environment/environment.hpp"
#include "velto-engine/settings/user_settings.hpp"
#include "velto-lib/async/runtime.hpp"

namespace velto_engine::app {

// The effective environment is `fallback_env` when given, else build_environment(). The
// settings come from the store; when none loaded, `fallback_settings` or the defaults.
// `executor` is where the action controller runs its own tasks (the shell's runtime).
[[nodiscard]] std::shared_ptr<App> init_app(std::optional<environment::Environment> fallback_env,
                                            std::optional<settings::UserSettings> fallback_settings,
                                            velto_lib::async::Executor executor);

// The device record as log lines show it: the machine identifier is left out, since the log file
// travels with user feedback.
[[nodiscard]] std::string loggable_device_info();

}  // namespace velto_engine::app
