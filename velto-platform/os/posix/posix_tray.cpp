/*
 * The tray loop here is the simulated tray that the process shares.
 */
#include "velto-platform/os/sim/sim_tray.hpp"

namespace velto_os {

TrayLoop& tray_loop() {
    return sim::shared_tray();
}

}  // namespace velto_os
