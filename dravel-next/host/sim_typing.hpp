// sim_typing.hpp -- the hook host's console on the simulated desktop: lines such as "down caps"
// or "up h" type keys by their key names, and every key event that then reached the system is
// written out in the same form ("down left"). Native build only; the thread that reads the
// console.
#pragma once

#include <cstddef>
#include <expected>
#include <ostream>
#include <string>
#include <string_view>

#include "velto-platform/os/sim/sim_desktop.hpp"

namespace dravel_next::host {

class SimTyping {
  public:
    SimTyping(velto_os::sim::SimDesktop& desk, std::ostream& out) : desk_(desk), out_(out) {}

    // Types one line ("down NAME", "up NAME" or "tap NAME") and writes what reached the system
    // once the hook thread has handled it. The error text names what was wrong with the line.
    [[nodiscard]] std::expected<void, std::string> type_line(std::string_view line);

  private:
    void write_new_system_keys();

    velto_os::sim::SimDesktop& desk_;
    std::ostream& out_;
    std::size_t written_ = 0;  // system inputs written so far
};

// "down left", "up shift": the generic modifier keys by their side-less words.
[[nodiscard]] std::string describe_system_key(const velto_os::KeyEvent& event);

}  // namespace dravel_next::host
