/*
 * Hands the keyboard path its system facilities: the override while one is set, otherwise a set of
 * the process's backends, built on first use and then reused.
 */
#include "dravel-next/keyboard/hook_platform.hpp"

namespace dravel_next::services {

std::atomic<HookPlatform*> hook_platform_override{nullptr};

HookPlatform& hook_platform() {
    if (HookPlatform* p = hook_platform_override.load(std::memory_order_acquire)) return *p;
    static HookPlatform process{velto_os::keyboard_hook(), velto_os::message_loop(),
                                velto_os::input_injector(), velto_os::clock(),
                                velto_os::keyboard_layout()};
    return process;
}

}  // namespace dravel_next::services
