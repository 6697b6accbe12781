/*
 * Decides what a key with two meanings does, tracking one pending key at a time. `key_down` makes
 * a key pending; its release, another key's press or, for tap_hold, the deadline resolves it into
 * a step for the caller. The tap_hold deadline flag runs exactly while such a key is pending, so
 * each way out of that state has to end it. Pending actions are pointers into the binding given to
 * `key_down`, which must stay alive until the key resolves or `reset` is called.
 */
#include "velto-engine/input_engine/tap_hold.hpp"

namespace velto_engine::input_engine {
namespace {

// A `now` earlier than the press counts as zero time held, never as a negative duration.
Duration elapsed(TimePoint since, TimePoint now) noexcept {
    if (now <= since) return Duration{0};
    return std::chrono::duration_cast<Duration>(now - since);
}

}  // namespace

// The limit is inclusive: elapsed time equal to the timeout already fires.
TemporalStep TapHoldMachine::fire_if_due(TimePoint now) {
    if (elapsed(pending_.pressed_at, now) < pending_.timeout) return {StepKind::NoExpiry};
    pending_.kind = TemporalKind::Idle;
    deadlines_->end(DeadlineFlags::tap_hold);
    kept_key_ = pending_.key;
    return {StepKind::Action, pending_.second};
}

TemporalStep TapHoldMachine::key_down(const BindingKind* binding, KeyChord key, TimePoint now) {
    // An overdue hold goes first. The step returned then belongs to the earlier key, and the new
    // key does not become pending in this call.
    if (const TemporalStep fired = poll_deadline(now); fired.kind == StepKind::Action) return fired;
    switch (pending_.kind) {
        case TemporalKind::Idle: {
            if (!binding) return {StepKind::NotTemporal};
            PendingTemporal next;
            next.key = key;
            next.pressed_at = now;
            // `second` stays null for mod_tap: its long use is reported as `BecomesModifier` or
            // `Consumed`, never as an action.
            if (const auto* m = std::get_if<BindingKind::ModTap>(&binding->value)) {
                next.kind = TemporalKind::ModTap;
                next.first = &m->tap;
                next.timeout = engine_duration(m->timeout_ms);
            } else if (const auto* t = std::get_if<BindingKind::TapHold>(&binding->value)) {
                next.kind = TemporalKind::TapHold;
                next.first = &t->tap;
                next.second = &t->hold;
                next.timeout = engine_duration(t->timeout_ms);
                deadlines_->start(DeadlineFlags::tap_hold);  // its hold may fire at a tick
            } else if (const auto* l = std::get_if<BindingKind::LongPress>(&binding->value)) {
                // No deadline is started: the threshold is only compared at key-up, so holding
                // alone triggers nothing.
                next.kind = TemporalKind::LongPress;
                next.first = &l->short_;
                next.second = &l->long_;
                next.timeout = engine_duration(l->threshold_ms);
            } else {
                return {StepKind::NotTemporal};
            }
            pending_ = next;
            return {StepKind::Consumed};
        }
        case TemporalKind::ModTap:
        case TemporalKind::TapHold:
        case TemporalKind::LongPress:
            break;
    }
    // Compares the key alone, so a repeat whose chord carries different modifiers still counts as
    // the same key.
    if (pending_.key.key() == key.key())
        return {StepKind::Consumed};  // auto-repeat; the press time stays
    const TemporalKind interrupted = pending_.kind;
    pending_.kind = TemporalKind::Idle;
    switch (interrupted) {
        case TemporalKind::ModTap:
            kept_key_ = pending_.key;
            return {StepKind::BecomesModifier};
        case TemporalKind::TapHold:
            deadlines_->end(DeadlineFlags::tap_hold);
            kept_key_ = pending_.key;
            // Another key's press selects the hold at once, even before the timeout.
            return {StepKind::Action, pending_.second};
        case TemporalKind::LongPress:
            // Not kept: the long_press key's own key-up later goes to the system.
            return {StepKind::Action, pending_.first};
        case TemporalKind::Idle:
            break;
    }
    return {StepKind::NotTemporal};
}

TemporalStep TapHoldMachine::key_up(VirtualKey key, TimePoint now) {
    if (keeps(key)) {
        kept_key_.reset();
        return {StepKind::Consumed};
    }
    if (const TemporalStep fired = poll_deadline(now); fired.kind == StepKind::Action) {
        // If the released key is the pending one, this is the very key-up that was marked for
        // swallowing; a mark left behind would swallow its next one.
        kept_key_.reset();
        return fired;
    }
    // Releasing some other key leaves the pending key pending.
    if (pending_.kind == TemporalKind::Idle || pending_.key.key() != key)
        return {StepKind::NotTemporal};
    // Matters for long_press and mod_tap; a tap_hold this old has already fired above, so here it
    // resolves to its tap. Example: a long_press threshold of 500 gives short at 499 and long at
    // 500.
    const bool held_long = elapsed(pending_.pressed_at, now) >= pending_.timeout;
    const TemporalKind released = pending_.kind;
    pending_.kind = TemporalKind::Idle;
    switch (released) {
        case TemporalKind::TapHold:
            deadlines_->end(DeadlineFlags::tap_hold);
            [[fallthrough]];
        case TemporalKind::LongPress:
            return {StepKind::Action, held_long ? pending_.second : pending_.first};
        case TemporalKind::ModTap:
            // Held that long alone and released: it was meant as a modifier, so nothing is typed.
            if (held_long) return {StepKind::Consumed};
            return {StepKind::Action, pending_.first};
        case TemporalKind::Idle:
            break;
    }
    return {StepKind::NotTemporal};
}

// Only the kind is cleared; the other pending fields keep old values, which mean nothing while
// idle.
void TapHoldMachine::reset() noexcept {
    pending_.kind = TemporalKind::Idle;
    deadlines_->end(DeadlineFlags::tap_hold);
    kept_key_.reset();
}

}  // namespace velto_engine::input_engine
