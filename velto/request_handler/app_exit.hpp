// app_exit.hpp -- the one way the UI program ends itself (`exit_app`) and the flag by which the
// run-event handler tells that exit from the user closing windows. Any thread, any number of
// times: the first exit ends the process.
#pragma once

#include <atomic>

#include "velto/vl_host/window_host.hpp"

namespace velto::request_handler {

class AppExit {
  public:
    explicit AppExit(vl_host::WindowHost& host) : host_(host) {}

    // Sets the flag, cleans the windows up and asks the loop to end with 0; when the loop is
    // already gone, ends the process at once with 0.
    void exit_app();

    [[nodiscard]] bool programmatic() const { return flag_.load(); }

  private:
    vl_host::WindowHost& host_;
    std::atomic<bool> flag_{false};
};

}  // namespace velto::request_handler
