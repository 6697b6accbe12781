// DravelUI: the UI program. Started by the engine with its port, token and locale in the
// environment; shows the pages in WebKitGTK windows and carries their requests to the engine.
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "velto-lib/async/runtime.hpp"
#include "velto-lib/fatal/fatal.hpp"
#include "velto-lib/log/log.hpp"
#include "velto/app/velto_app.hpp"
#include "velto/vl_host/app_context.hpp"
#include "velto/vl_host/posix/own_environment.hpp"
#include "velto/vl_host/webkitgtk/process_options.hpp"
#include "velto/vl_host/webkitgtk/webkit_window_host.hpp"

int main() {
    // GTK's and WebKit's options, for this process and the web processes, which take their
    // environment from this one; set before any thread starts, and a value already there stays.
    velto::vl_host::set_own_variables(velto::vl_host::webkitgtk::PROCESS_OPTIONS);
    // Children (the file manager) are never waited for.
    std::signal(SIGCHLD, SIG_IGN);
    int code = 101;
    try {
        std::optional<velto_lib::async::Runtime> runtime;
        try {
            runtime.emplace();
        } catch (const std::exception&) {
            std::fputs("Failed building the Runtime\n", stderr);
            return 101;
        }
        if (!gtk_init_check(nullptr, nullptr)) {
            std::fputs("cannot open the display\n", stderr);
            return 101;
        }
        std::optional<velto::vl_host::AppContext> context;
        const auto build = [&] {
            try {
                context = velto::vl_host::generate_app_context(velto::vl_host::embedded_pages());
            } catch (const std::exception&) {
                context.reset();
            }
        };
        if (!velto::vl_host::run_on_large_stack(build)) {
            std::fputs("unable to create thread with 8MiB stack\n", stderr);
            return 101;
        }
        if (!context) {
            std::fputs("the generated context failed during creation\n", stderr);
            return 101;
        }
        velto::vl_host::webkitgtk::WebKitWindowHost host(*context);
        code = velto::app::velto_start(*runtime, host);
    } catch (const velto_lib::FatalError&) {
        code = 101;  // reported where it was raised
    }
    // Tasks may still wait for the ended loop: end here rather than joining them.
    velto_lib::log::flush();
    std::fflush(stdout);
    std::_Exit(code);
}
