// process_options.hpp -- the options the UI program gives GTK and WebKit, in its own process and
// in the web processes, through the environment: main() sets them before any thread starts, and
// the programs it starts do not get them (own_environment.hpp).
#pragma once

#include <array>

#include "velto/vl_host/posix/own_environment.hpp"

namespace velto::vl_host::webkitgtk {

inline constexpr std::array<OwnVariable, 7> PROCESS_OPTIONS = {{
    // The web processes run the pages' scripts without JavaScriptCore's optimising compilers (DFG,
    // FTL): the pages' scripts run briefly and their baseline compiled code is quick enough, while
    // the optimising tiers' code and their compiler's working memory kept megabytes in the web
    // process.
    {"JSC_useDFGJIT", "false"},
    {"JSC_useFTLJIT", "false"},
    // A function is compiled to baseline code only once it has run about 40 times as much as
    // JavaScriptCore's default asks (20000 in place of 500): what a page's start runs a few
    // hundred times stays interpreted, and the baseline code and its data for it, about 8 MiB of
    // the web process's memory with the three windows open, are not made; the editor's hot loops
    // still reach it within moments.
    {"JSC_thresholdForJITAfterWarmUp", "20000"},
    {"JSC_thresholdForJITSoon", "20000"},
    // The windows draw without compositing (the host's hardware acceleration policy is NEVER), so
    // no page needs the renderer that shares GPU buffers with the web process. Set off, WebKit no
    // longer checks the GPU for it while it makes the web context: that check loaded Mesa's EGL
    // driver (with LLVM) on the main thread before the first view could start the web process,
    // about 100 ms of a cold open.
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
    // No window draws with OpenGL, in this process or the web process (above), and this process
    // never loads the graphics driver and its compiler (LLVM), about 20 MiB of its memory; the web
    // process still loads it, for its own drawing. Without these two it did: GTK, when it is the
    // first program on the display, looks for the OpenGL visuals of the screen (then kept on the
    // screen for the programs after it); WebKit, when it starts the web process, asks the driver
    // for the GPU device whose buffers the web process would share with this one (named here: a
    // path that cannot exist, below a file).
    {"GDK_GL", "disable"},
    {"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null/none"},
}};

}  // namespace velto::vl_host::webkitgtk
