#include "velto-engine/app/engine_runtime.hpp"

#include <fmt/format.h>

#include <exception>

#include "velto-lib/fatal/fatal.hpp"

namespace velto_engine::app {

velto_lib::async::Runtime& engine_runtime() {
    // Never destroyed: tasks of any thread may still be spawned onto it while the process exits.
    static velto_lib::async::Runtime* const runtime = [] {
        try {
            return new velto_lib::async::Runtime(ENGINE_WORKERS);
        } catch (const std::exception& e) {
            velto_lib::fatal(fmt::format("failed to build the engine runtime: {}", e.what()));
        }
    }();
    return *runtime;
}

}  // namespace velto_engine::app
