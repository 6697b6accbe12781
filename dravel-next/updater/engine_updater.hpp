// engine_updater.hpp -- the engine's updater behind the shell's interface: its context from the
// build settings and the running program, and the engine operations it asks for (the UI
// program's windows and pushes, the engine's readiness, the shutdown). Tasks of the shell's
// runtime, except where said.
#pragma once

#include <memory>

#include "dravel-next/updater/process_updater.hpp"
#include "velto-engine/updater/updater.hpp"

namespace dravel_next::updater {

inline constexpr std::string_view ENGINE_NOT_STARTED = "the engine did not start";

// Any thread, once the application's information is set: the check address, the site's host and
// the pinned signers of the build, the running version, the locale's links, the temporary
// folder's "dravel-update" and the engine's own operations. No settings: they are the
// application object's, taken once the engine is ready.
[[nodiscard]] velto_engine::updater::UpdaterContext program_updater_context();

// The updater over `context`. When the context holds no settings, the first use waits for the
// engine to be ready and takes the application object's (a check then fails with
// ENGINE_NOT_STARTED when the engine never started).
[[nodiscard]] std::unique_ptr<Updater> make_engine_updater(
    velto_engine::updater::UpdaterContext context);

}  // namespace dravel_next::updater
