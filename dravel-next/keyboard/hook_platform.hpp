// hook_platform.hpp -- the facilities the keyboard path works on, as one value so that tests can
// hand in a simulated desktop. The process's backends unless a test set others.
#pragma once

#include <atomic>

#include "dravel-next/keyboard/scoped_override.hpp"
#include "velto-platform/os/clock.hpp"
#include "velto-platform/os/input_injector.hpp"
#include "velto-platform/os/keyboard_hook.hpp"
#include "velto-platform/os/keyboard_layout.hpp"
#include "velto-platform/os/message_loop.hpp"

namespace dravel_next::services {

struct HookPlatform {
    velto_os::KeyboardHook& hook;
    velto_os::MessageLoop& loop;
    velto_os::InputInjector& input;
    velto_os::Clock& clock;
    // Read when the hook is installed, never by the hook procedure.
    velto_os::KeyboardLayout& layout;
};

[[nodiscard]] HookPlatform& hook_platform();

extern std::atomic<HookPlatform*> hook_platform_override;

// Replaces the facilities for as long as it lives (tests; set before any thread uses them).
class ScopedHookPlatform : ScopedOverride<HookPlatform> {
  public:
    explicit ScopedHookPlatform(HookPlatform platform)
        : ScopedOverride(hook_platform_override, platform) {}
};

}  // namespace dravel_next::services
