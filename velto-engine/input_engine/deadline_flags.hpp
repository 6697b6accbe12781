// deadline_flags.hpp -- which of the input engine's deadlines run, one bit per owner (the tap_hold
// key, the key sequence), kept by each owner exactly where its deadline starts or ends, so the
// timer's idle question is one load and the key path pays only where a deadline changes. Owned by
// the input engine; hook thread only.
#pragma once

#include <cstdint>

namespace velto_engine::input_engine {

class DeadlineFlags {
  public:
    enum Owner : std::uint8_t { tap_hold = 1, sequence = 2 };

    void start(Owner owner) noexcept { bits_ |= owner; }
    void end(Owner owner) noexcept { bits_ &= static_cast<std::uint8_t>(~owner); }
    void set(Owner owner, bool running) noexcept {
        if (running)
            start(owner);
        else
            end(owner);
    }
    [[nodiscard]] bool any() const noexcept { return bits_ != 0; }

  private:
    std::uint8_t bits_ = 0;
};

}  // namespace velto_engine::input_engine
