/*
 * Serves both times straight from the standard library's clocks, through one shared object without
 * state.
 */
#include "velto-platform/os/clock.hpp"

namespace velto_os {
namespace {

class SystemClock final : public Clock {
  public:
    [[nodiscard]] std::chrono::steady_clock::time_point now() const override {
        return std::chrono::steady_clock::now();
    }
    [[nodiscard]] std::chrono::system_clock::time_point wall_now() const override {
        return std::chrono::system_clock::now();
    }
};

}  // namespace

Clock& clock() {
    // Built on the first call, once even when threads race.
    static SystemClock instance;
    return instance;
}

}  // namespace velto_os
