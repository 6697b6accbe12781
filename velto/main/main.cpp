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
#include "velto/vl_host/webkitgtk/webkit_window_host.hpp"

int main() {
    // The web processes, which take their environment from this one, run the pages' scripts
    // without JavaScriptCore's optimising compilers (DFG, FTL): the pages' scripts run briefly
    // and their baseline compiled code is quick enough, while the optimising tiers' code and
    // their compiler's working memory kept megabytes in the web process. Set before any thread
    // starts; a value already in the environment stays.
    g_setenv("JSC_useDFGJIT", "false", FALSE);
    g_setenv("JSC_useFTLJIT", "false", FALSE);
    // A function is compiled to baseline code only once it has run about 40 times as much as
    // JavaScriptCore's default asks (20000 in place of 500): what a page's start runs a few
    // hundred times stays interpreted, and the baseline code and its data for it, about 8 MiB of
    // the web process's memory with the three windows open, are not made; the editor's hot loops
    // still reach it within moments.
    g_setenv("JSC_thresholdForJITAfterWarmUp", "20000", FALSE);
    g_setenv("JSC_thresholdForJITSoon", "20000", FALSE);
    // The windows draw without compositing (the host's hardware acceleration policy is NEVER),
    // so no page needs the renderer that shares GPU buffers with the web process. Set off, WebKit
    // no longer checks the GPU for it while it makes the web context: that check loaded Mesa's
    // EGL driver (with LLVM) on the main thread before the first view could start the web
    // process, about 100 ms of a cold open.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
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
