// pass_through_handler.hpp -- a hook procedure that lets every key event through untouched: the
// baseline the engine's hook procedure is measured against. The thread that installed it.
#pragma once

#include "velto-platform/os/keyboard_hook.hpp"

namespace dravel_next::host {

class PassThroughHandler final : public velto_os::KeyEventHandler {
  public:
    velto_os::HookVerdict on_key_event(const velto_os::KeyEvent&) noexcept override {
        return velto_os::HookVerdict::pass;
    }
};

}  // namespace dravel_next::host
