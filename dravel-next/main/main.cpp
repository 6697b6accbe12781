// main.cpp -- dravel-next, the engine program. Natively it runs on the simulated desktop, and its
// standard input is a console: "down caps", "up h", "tap a" type keys (each key that then reached
// the system is written out), "tray TITLE" clicks that entry of the tray menu.
#include <iostream>
#include <string>
#include <thread>

#include "dravel-next/startup/main_flow.hpp"
#include "dravel-next/startup/run_app.hpp"
#include "velto-lib/fatal/panic_hook.hpp"

#if DRAVEL_SIM_CONSOLE
#include "dravel-next/host/sim_typing.hpp"
#include "velto-platform/os/sim/sim_desktop.hpp"
#include "velto-platform/os/sim/sim_tray.hpp"

namespace {

void serve_console() {
    dravel_next::host::SimTyping typing(velto_os::sim::shared_desktop(), std::cout);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line.starts_with("tray ")) {
            if (!velto_os::sim::shared_tray().click_title(line.substr(5))) {
                std::cerr << "dravel-next: no tray entry \"" << line.substr(5) << "\"\n";
            }
            continue;
        }
        if (auto typed = typing.type_line(line); !typed) {
            std::cerr << "dravel-next: " << typed.error() << '\n';
        }
        std::cout.flush();
    }
}

}  // namespace
#endif

int main() {
    velto_lib::install_panic_hook("dravel_next");
    return dravel_next::startup::run_main(dravel_next::startup::process_main_steps([] {
#if DRAVEL_SIM_CONSOLE
        std::thread(serve_console).detach();
#endif
        dravel_next::startup::run_app();
    }));
}
