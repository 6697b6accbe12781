/*
 * Gives callers the platform set as an override if there is one, otherwise one process-wide value
 * built on first use.
 */
#include "dravel-next/dispatch/action_platform.hpp"

namespace dravel_next::services {

std::atomic<ActionPlatform*> action_platform_override{nullptr};

ActionPlatform& action_platform() {
    if (ActionPlatform* p = action_platform_override.load(std::memory_order_acquire)) return *p;
    static ActionPlatform process{velto_os::clipboard(), velto_os::desktop()};
    return process;
}

}  // namespace dravel_next::services
