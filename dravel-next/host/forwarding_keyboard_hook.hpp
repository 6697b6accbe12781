// forwarding_keyboard_hook.hpp -- a keyboard hook that hands every call to another one; the
// host's decorators derive from it and override what they add. Threads as for the inner hook.
#pragma once

#include "velto-platform/os/keyboard_hook.hpp"

namespace dravel_next::host {

class ForwardingKeyboardHook : public velto_os::KeyboardHook {
  public:
    explicit ForwardingKeyboardHook(velto_os::KeyboardHook& inner) : inner_(inner) {}

    [[nodiscard]] std::expected<velto_os::HookHandle, velto_os::HookInstallError> install(
        velto_os::KeyEventHandler& handler) override {
        return inner_.install(handler);
    }
    [[nodiscard]] std::expected<void, velto_os::OsError> uninstall(
        velto_os::HookHandle hook) override {
        return inner_.uninstall(hook);
    }

  protected:
    velto_os::KeyboardHook& inner_;
};

}  // namespace dravel_next::host
