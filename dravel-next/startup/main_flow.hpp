// main_flow.hpp -- the engine program's entry: one instance per machine, always elevated (an
// unelevated start hands over to an elevated copy of itself), then run_app. The main thread.
#pragma once

#include <expected>
#include <functional>

#include "velto-platform/os/os_error.hpp"
#include "velto-platform/os/single_instance.hpp"

namespace dravel_next::startup {

inline constexpr std::string_view INSTANCE_NAME = "Dravel";

struct MainSteps {
    std::function<std::expected<velto_os::InstanceClaim, velto_os::OsError>()> claim_instance;
    std::function<void()> release_instance;
    std::function<bool()> is_elevated;
    std::function<void()> restart_as_admin;
    std::function<void()> run_app;
};

// The process's own steps; `run_app` is the program's body.
[[nodiscard]] MainSteps process_main_steps(std::function<void()> run_app);

// The exit code: 0 when another instance runs or the elevated copy took over, else what follows
// run_app (which does not return in the program). The claim is given up before the elevated copy
// starts, so the copy never finds its parent's claim and exits as a second instance.
int run_main(const MainSteps& steps);

// Starts the running executable again with the elevation prompt and logs the outcome.
void restart_as_admin();

}  // namespace dravel_next::startup
