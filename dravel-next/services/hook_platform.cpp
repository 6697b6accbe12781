/*
 * Hands out one bundle of OS interfaces (hook, message loop, injector, clock, layout): the
 * override while a ScopedHookPlatform lives, otherwise a process-wide set built on first use.
 */
#include "dravel-next/services/hook_platform.hpp"

#include <atomic>

namespace dravel_next::services {
namespace {

std::atomic<HookPlatform*> override_platform{nullptr};

}  // namespace

HookPlatform& hook_platform() {
    if (HookPlatform* p = override_platform.load(std::memory_order_acquire)) return *p;
    static HookPlatform process{velto_os::keyboard_hook(), velto_os::message_loop(),
                                velto_os::input_injector(), velto_os::clock(),
                                velto_os::keyboard_layout()};
    return process;
}

ScopedHookPlatform::ScopedHookPlatform(HookPlatform platform)
    : platform_(platform), previous_(override_platform.exchange(&platform_)) {}

// Puts back the pointer seen at construction, so nested scopes must end in reverse order.
ScopedHookPlatform::~ScopedHookPlatform() {
    override_platform.store(previous_);
}

}  // namespace dravel_next::services
