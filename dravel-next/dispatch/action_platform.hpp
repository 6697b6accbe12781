// action_platform.hpp -- the facilities the triggered actions work on (the clipboard, windows,
// processes), as one value so that tests can hand in a simulated desktop. Synthetic keys go
// through the keyboard path's own facilities (hook_platform.hpp). The process's backends unless a
// test set others.
#pragma once

#include <atomic>

#include "dravel-next/keyboard/scoped_override.hpp"
#include "velto-platform/os/clipboard.hpp"
#include "velto-platform/os/desktop.hpp"

namespace dravel_next::services {

struct ActionPlatform {
    velto_os::Clipboard& clipboard;
    velto_os::Desktop desktop;
};

[[nodiscard]] ActionPlatform& action_platform();

extern std::atomic<ActionPlatform*> action_platform_override;

// Replaces the facilities for as long as it lives (tests; set before any task uses them).
class ScopedActionPlatform : ScopedOverride<ActionPlatform> {
  public:
    explicit ScopedActionPlatform(ActionPlatform platform)
        : ScopedOverride(action_platform_override, platform) {}
};

}  // namespace dravel_next::services
