// posix_sim_desktop.cpp -- Linux has no Windows desktop: the native program's hook, synthetic
// input, windows, monitors, message loops, observer window and clipboard are those of the
// simulated desktop.
#include "velto-platform/os/sim/sim_desktop.hpp"

namespace velto_os {

MessageLoop& message_loop() {
    return sim::shared_desktop().message_loop();
}
KeyboardHook& keyboard_hook() {
    return sim::shared_desktop().keyboard_hook();
}
InputInjector& input_injector() {
    return sim::shared_desktop().input_injector();
}
Windows& windows() {
    return sim::shared_desktop().windows();
}
Monitors& monitors() {
    return sim::shared_desktop().monitors();
}
ObserverWindow& observer_window() {
    return sim::shared_desktop().observer_window();
}
Clipboard& clipboard() {
    return sim::shared_desktop().clipboard();
}

}  // namespace velto_os
