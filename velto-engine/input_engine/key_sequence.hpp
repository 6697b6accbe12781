// key_sequence.hpp -- key sequences typed step by step (caps-g caps-g): the pending sequence with
// its deadline, its continuation, completion and abort, and the progress left for the heads-up
// display after every step. Owned by the input engine; hook thread only; allocation-free once the
// keymap is loaded.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "velto-engine/event_emitter/event_payload.hpp"
#include "velto-engine/input_engine/compiled_keymap.hpp"
#include "velto-engine/input_engine/deadline_flags.hpp"
#include "velto-engine/input_engine/fixed_vector.hpp"
#include "velto-engine/input_engine/key_text.hpp"
#include "velto-engine/input_engine/layer_manager.hpp"

namespace velto_engine::input_engine {

using TimePoint = std::chrono::steady_clock::time_point;

enum class SequenceOutcome : std::uint8_t { InFlight, Completed, Aborted };

// Mismatch: the typed key continues nothing. StructuralAbort: cleared from outside (application
// change, reload, host request). ModifierTapDismiss: a custom modifier was released with an
// action while pending. Expired: the deadline had passed when the next key came.
using event_emitter::AbortReason;

[[nodiscard]] std::string_view name(SequenceOutcome outcome) noexcept;

// The engine's form of the key-sequence progress record: texts and candidates point into the
// compiled keymap (valid until the engine is reloaded), so leaving one costs no allocation.
struct SequenceProgress {
    FixedVector<std::string_view, MAX_SEQUENCE_STEPS> matched;  // display forms, in order
    std::span<const Candidate> candidates;  // empty unless InFlight with candidates wanted
    SequenceOutcome outcome = SequenceOutcome::InFlight;
    std::string_view leaf_action_type;           // Completed: the action kind's name, or "complex"
    AbortReason reason = AbortReason::Mismatch;  // Aborted
    bool timeout_active = false;
};

// The owned record the host publishes (event bus and heads-up display push).
[[nodiscard]] event_emitter::KeySequenceProgress to_key_sequence_progress(
    const SequenceProgress& progress);

// What `key_down` made of the key.
enum class SequenceResult : std::uint8_t {
    NotHandled,  // no sequence took the key: the ordinary lookup follows
    Swallow,     // a step was typed (or repeated, or mismatched)
    Completed,   // the last step was typed: run `action`
};

struct SequenceDecision {
    SequenceResult result = SequenceResult::NotHandled;
    const velto_lib::layer_schema::ActionTagged* action = nullptr;
};

// A key-down's lookup with the ids the keymap knows its text (and its unsided form) by.
struct SequenceKey {
    std::uint32_t tag = 0;  // equal for equal lookup texts
    KeyId id = NO_KEY_ID;
    KeyId unsided = NO_KEY_ID;
    VirtualKey key = VirtualKey::ANSI_A;  // the key pressed
};

// What the sequence steps need to know of the engine at the moment.
struct SequenceContext {
    const LayerManager& layers;
    std::optional<std::string_view> active_app;
    bool modifier_held = false;  // any custom or system modifier: the deadline is suspended
    bool hud_candidates = true;
};

class KeySequences {
  public:
    // `deadlines`: where the pending sequence's deadline is marked running while it has one.
    explicit KeySequences(DeadlineFlags& deadlines) noexcept : deadlines_(&deadlines) {}
    KeySequences(const KeySequences&) = delete;
    KeySequences& operator=(const KeySequences&) = delete;

    // A new keymap: any pending sequence is dropped without progress.
    void load(const CompiledKeymap& keymap) noexcept;

    [[nodiscard]] bool pending() const noexcept { return pending_.has_value(); }

    // Whether `key_down` could do anything with a key looked up by these ids: a sequence is
    // pending, or some layer starts one with the key. Most keys are neither.
    [[nodiscard]] bool may_take(KeyId id, KeyId unsided) const noexcept {
        return pending_ || keymap_->starts_sequence(id) || keymap_->starts_sequence(unsided);
    }

    // Continues the pending sequence, or starts one in the first layer of the stack that has
    // the key as the first step of a sequence.
    SequenceDecision key_down(const SequenceKey& key, TimePoint now, const SequenceContext& ctx);

    // Releasing the key of the last step clears its auto-repeat guard.
    void key_up(VirtualKey key) noexcept {
        if (pending_ && pending_->last_tag != 0 && pending_->last_key == key)
            pending_->last_tag = 0;
    }

    // A modifier went down or up: a fresh deadline (none while one is held). Nothing when no
    // sequence is pending.
    void rearm(TimePoint now, const SequenceContext& ctx) noexcept;
    // The same, except that a sequence whose deadline has passed expires instead.
    void rearm_or_expire(TimePoint now, const SequenceContext& ctx) noexcept;

    void expire() noexcept;
    // Expires the pending sequence when its deadline has passed, with no key needed.
    void expire_if_due(TimePoint now) noexcept {
        if (pending_ && pending_->deadline && now >= *pending_->deadline) expire();
    }
    void dismiss() noexcept;
    // Always leaves a StructuralAbort progress, also when nothing was pending.
    void abort() noexcept;
    // Forgets the pending sequence and any progress, without a trace (reset).
    void clear() noexcept;

    [[nodiscard]] std::optional<SequenceProgress> take_progress() noexcept {
        if (!progress_) return std::nullopt;  // asked after every event: no copy when empty
        return std::exchange(progress_, std::nullopt);
    }

  private:
    struct Pending {
        LayerIndex layer = 0;
        std::uint32_t node = 0;  // the node reached by the steps typed so far
        FixedVector<KeyId, MAX_SEQUENCE_STEPS> typed;
        // The latest step's lookup (0: none), the auto-repeat guard, and the key pressed for it.
        std::uint32_t last_tag = 0;
        VirtualKey last_key = VirtualKey::ANSI_A;
        std::optional<TimePoint> deadline;
    };

    struct Child {
        std::uint32_t node;
        KeyId matched;
    };
    [[nodiscard]] std::optional<Child> child_with_fallback(std::uint32_t node,
                                                           const SequenceKey& key) const noexcept;
    [[nodiscard]] std::optional<TimePoint> sequence_deadline(
        TimePoint now, const SequenceContext& ctx) const noexcept;
    SequenceDecision start(const SequenceKey& key, TimePoint now, const SequenceContext& ctx);
    void step_into(const Child& child, const SequenceKey& key, TimePoint now,
                   const SequenceContext& ctx);
    void leave_in_flight(const SequenceContext& ctx) noexcept;
    void leave_aborted(AbortReason reason) noexcept;
    void fill_matched(SequenceProgress& progress) const noexcept;
    // The pending sequence's deadline changes and ends only through these two, which keep its
    // bit in `deadlines_`.
    void set_deadline(std::optional<TimePoint> deadline) noexcept {
        pending_->deadline = deadline;
        deadlines_->set(DeadlineFlags::sequence, deadline.has_value());
    }
    void end_pending() noexcept {
        pending_.reset();
        deadlines_->end(DeadlineFlags::sequence);
    }

    DeadlineFlags* deadlines_;
    const CompiledKeymap* keymap_ = nullptr;
    std::optional<Pending> pending_;
    std::optional<SequenceProgress> progress_;
};

}  // namespace velto_engine::input_engine
