// windows_event_observer.hpp -- the observer thread's hidden window: foreground changes feed the
// engine's pending application; lock, unlock and resume reset the hook thread's state.
#pragma once

#include "velto-platform/os/processes.hpp"
#include "velto-platform/os/system_events.hpp"
#include "velto-platform/os/windows.hpp"

namespace dravel_next::services {

class WindowsEventObserver final : public velto_os::SystemEventHandler {
  public:
    WindowsEventObserver(velto_os::Windows& windows, velto_os::Processes& processes)
        : windows_(windows), processes_(processes) {}
    void on_system_event(const velto_os::SystemEvent& event) noexcept override;
    // Records the window's application as the engine's pending foreground application.
    void foreground_change(velto_os::WindowId window);

  private:
    velto_os::Windows& windows_;
    velto_os::Processes& processes_;
};

}  // namespace dravel_next::services
