/*
 * Decides whether this process carries on to the program's body or ends at once: the instance
 * claim comes first, then the elevation check, then the body. run_main takes its decisions from
 * the MainSteps it is given, so the order holds for substitute steps as well, while
 * process_main_steps binds the real system calls.
 */
#include "dravel-next/startup/main_flow.hpp"

#include <fmt/format.h>

#include "velto-lib/fatal/fatal.hpp"
#include "velto-lib/log/log.hpp"
#include "velto-platform/os/elevation.hpp"

namespace dravel_next::startup {
namespace {

constexpr std::string_view MAIN_FLOW_TARGET = "dravel_next::startup";

}  // namespace

MainSteps process_main_steps(std::function<void()> run_app) {
    return MainSteps{
        [] { return velto_os::claim_single_instance(INSTANCE_NAME); },
        [] { velto_os::release_single_instance(); },
        [] { return velto_os::is_elevated(); },
        [] { restart_as_admin(); },
        std::move(run_app),
    };
}

int run_main(const MainSteps& steps) {
    auto claim = steps.claim_instance();
    // An error here means that no claim could be attempted to an end; a claim held by another
    // process is an ordinary value, handled next.
    if (!claim) velto_lib::fatal(fmt::format("Failed to create mutex: {}", claim.error().message));
    if (*claim == velto_os::InstanceClaim::already_running) {
        VLOG_INFO(MAIN_FLOW_TARGET, "Another instance of this app is already running.");
        return 0;
    }
    if (!steps.is_elevated()) {
        steps.release_instance();
        steps.restart_as_admin();
        return 0;
    }
    steps.run_app();
    return 0;
}

void restart_as_admin() {
    auto exe = velto_os::current_exe_path();
    if (!exe) velto_lib::fatal("Failed to get current exe path");
    auto started = velto_os::start_elevated(*exe);
    // The number follows ShellExecute's convention, where values above 32 mean success: 42 logs
    // success, while 5 falls through to the error line, which prints the number, or the error's
    // message when there is none.
    if (started && *started > 32) {
        VLOG_INFO(MAIN_FLOW_TARGET, "Restart as admin success");
        return;
    }
    VLOG_ERROR(MAIN_FLOW_TARGET, "Failed to start as admin: {}",
               started ? std::to_string(*started) : started.error().message);
}

}  // namespace dravel_next::startup
