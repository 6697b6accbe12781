// clock.hpp -- the time facility: the monotonic time of the key path and the wall clock. Any
// thread. Code that measures key timing reads it from here, so a simulated desktop can move time
// by hand.
#pragma once

#include <chrono>

namespace velto_os {

class Clock {
  public:
    virtual ~Clock() = default;

    [[nodiscard]] virtual std::chrono::steady_clock::time_point now() const = 0;
    [[nodiscard]] virtual std::chrono::system_clock::time_point wall_now() const = 0;
};

// The process's clock: the system's clocks in every build.
[[nodiscard]] Clock& clock();

}  // namespace velto_os
