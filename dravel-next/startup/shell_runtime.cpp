/*
 * Builds the runtime in a function-local static, so the first call constructs it, threads racing
 * with that call wait for it, and later calls get the same object.
 */
#include "dravel-next/startup/shell_runtime.hpp"

#include <system_error>

#include "velto-lib/fatal/fatal.hpp"

namespace dravel_next::startup {

velto_lib::async::Runtime& shell_runtime() {
    static velto_lib::async::Runtime* runtime = [] {
        try {
            return new velto_lib::async::Runtime(
                SHELL_WORKERS);  // never destroyed: it lives with the process
        } catch (const std::system_error& e) {
            velto_lib::fatal(std::string("Failed building the Runtime: ") + e.what());
        }
    }();
    return *runtime;
}

}  // namespace dravel_next::startup
