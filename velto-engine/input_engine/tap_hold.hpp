// tap_hold.hpp -- the tap/hold machine: the one key whose meaning depends on how long it is held
// or on what happens while it is down (mod_tap, tap_hold, long_press, and custom modifiers riding
// on mod_tap). Pure steps: no clock reads, no I/O, no allocation. Owned by the input engine; hook
// thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "velto-engine/input_engine/compiled_keymap.hpp"
#include "velto-engine/input_engine/deadline_flags.hpp"
#include "velto-engine/input_engine/key_chord.hpp"

namespace velto_engine::input_engine {

using TimePoint = std::chrono::steady_clock::time_point;

enum class TemporalKind : std::uint8_t { Idle, ModTap, TapHold, LongPress };

struct PendingTemporal {
    TemporalKind kind = TemporalKind::Idle;
    Duration timeout{0};
    const velto_lib::layer_schema::ActionTagged* first = nullptr;   // tap, or short
    const velto_lib::layer_schema::ActionTagged* second = nullptr;  // hold, or long
    KeyChord key;  // the event's own chord, without a held modifier in front
    TimePoint pressed_at{};
};

enum class StepKind : std::uint8_t {
    Action,           // run `action`
    Consumed,         // a pending key started or repeated; swallow
    NotTemporal,      // nothing to say; normal handling goes on
    BecomesModifier,  // the pending mod_tap key is now the held modifier
    NoExpiry,         // the deadline check alone: no deadline reached
};

struct TemporalStep {
    StepKind kind = StepKind::NotTemporal;
    const velto_lib::layer_schema::ActionTagged* action = nullptr;
};

class TapHoldMachine {
  public:
    // `deadlines`: where the machine marks its deadline running, from the moment a tap_hold key
    // is pending until it ends.
    explicit TapHoldMachine(DeadlineFlags& deadlines) noexcept : deadlines_(&deadlines) {}
    TapHoldMachine(const TapHoldMachine&) = delete;
    TapHoldMachine& operator=(const TapHoldMachine&) = delete;

    // A pending tap_hold key whose time is up ends with its hold action; the key's later key-up
    // is then swallowed.
    TemporalStep poll_deadline(TimePoint now) {
        if (pending_.kind != TemporalKind::TapHold) return {StepKind::NoExpiry};
        return fire_if_due(now);
    }
    // Whether a deadline is running.
    [[nodiscard]] bool has_deadline() const noexcept {
        return pending_.kind == TemporalKind::TapHold;
    }

    // Key-down of `key` with the binding it resolved to (null: interrupting without one).
    TemporalStep key_down(const BindingKind* binding, KeyChord key, TimePoint now);

    // Key-up of `key`.
    TemporalStep key_up(VirtualKey key, TimePoint now);

    void reset() noexcept;
    void forget_kept_key() noexcept { kept_key_.reset(); }

    [[nodiscard]] bool pending() const noexcept { return pending_.kind != TemporalKind::Idle; }
    [[nodiscard]] VirtualKey pending_key() const noexcept { return pending_.key.key(); }
    [[nodiscard]] bool keeps_a_key() const noexcept { return kept_key_.has_value(); }
    // Whether `key` is the key whose key-up will be swallowed: its key-downs are auto-repeats
    // of a key that has already done what it does.
    [[nodiscard]] bool keeps(VirtualKey key) const noexcept {
        return kept_key_ && kept_key_->key() == key;
    }

  private:
    TemporalStep fire_if_due(TimePoint now);

    DeadlineFlags* deadlines_;
    PendingTemporal pending_;
    std::optional<KeyChord> kept_key_;  // the key whose next key-up is swallowed
};

}  // namespace velto_engine::input_engine
