/*
 * Follows multi-step key sequences through the keymap's tree of nodes. With nothing pending, a
 * key-down searches the effective layers for a first step; once one is found, later keys descend
 * from the node reached until a leaf completes the sequence, or a mismatch, a passed deadline or
 * an outside call ends it. Each accepted step, completion or abort overwrites the single progress
 * record, which the caller collects with `take_progress`. `load` must come before any key, since
 * the keymap pointer is null until then.
 */
#include "velto-engine/input_engine/key_sequence.hpp"

#include "velto-engine/input_engine/binding_action.hpp"

namespace velto_engine::input_engine {
namespace {

using velto_lib::layer_schema::Directive;

bool is_continue(const BindingKind& binding) noexcept {
    const auto* d = std::get_if<Directive>(&binding.value);
    return d && *d == Directive::continue_;
}

}  // namespace

std::string_view name(SequenceOutcome outcome) noexcept {
    switch (outcome) {
        case SequenceOutcome::InFlight:
            return "InFlight";
        case SequenceOutcome::Completed:
            return "Completed";
        case SequenceOutcome::Aborted:
            return "Aborted";
    }
    return "?";
}

// `leaf_action_type` and `reason` are read only under the outcome they belong to; under the others
// they hold mere defaults.
event_emitter::KeySequenceProgress to_key_sequence_progress(const SequenceProgress& progress) {
    event_emitter::KeySequenceProgress out;
    out.matched.assign(progress.matched.begin(), progress.matched.end());
    out.candidates.assign(progress.candidates.begin(), progress.candidates.end());
    switch (progress.outcome) {
        case SequenceOutcome::InFlight:
            out.outcome = event_emitter::InFlight{};
            break;
        case SequenceOutcome::Completed:
            out.outcome = event_emitter::Completed{std::string(progress.leaf_action_type)};
            break;
        case SequenceOutcome::Aborted:
            out.outcome = event_emitter::Aborted{progress.reason};
            break;
    }
    out.timeout_active = progress.timeout_active;
    return out;
}

void KeySequences::load(const CompiledKeymap& keymap) noexcept {
    keymap_ = &keymap;
    // The pending node index and the views in the progress refer to the previous keymap, so
    // neither may survive the switch.
    end_pending();
    progress_.reset();
}

std::optional<KeySequences::Child> KeySequences::child_with_fallback(
    std::uint32_t node, const SequenceKey& key) const noexcept {
    const SequenceNode& n = keymap_->node(node);
    // The exact text wins over the unsided one: for "ctrl_left-a", a step bound as "ctrl_left-a"
    // is taken before one bound as "ctrl-a". The id that matched is kept, so the progress shows
    // the step as the keymap has it.
    if (const auto child = keymap_->child(n, key.id)) return Child{*child, key.id};
    if (const auto child = keymap_->child(n, key.unsided)) return Child{*child, key.unsided};
    return std::nullopt;
}

std::optional<TimePoint> KeySequences::sequence_deadline(
    TimePoint now, const SequenceContext& ctx) const noexcept {
    // Without a deadline the sequence cannot expire, however long the modifier is held; a later
    // rearm with none held starts the full timeout afresh.
    if (ctx.modifier_held) return std::nullopt;
    return now + keymap_->sequence_timeout();
}

void KeySequences::fill_matched(SequenceProgress& progress) const noexcept {
    for (KeyId step : pending_->typed) progress.matched.push_back(keymap_->display(step));
}

void KeySequences::leave_in_flight(const SequenceContext& ctx) noexcept {
    SequenceProgress progress;
    fill_matched(progress);
    if (ctx.hud_candidates) progress.candidates = keymap_->node(pending_->node).candidates;
    progress.outcome = SequenceOutcome::InFlight;
    progress.timeout_active = pending_->deadline.has_value();
    progress_ = progress;
}

void KeySequences::leave_aborted(AbortReason reason) noexcept {
    SequenceProgress progress;
    // `abort` gets here even with nothing pending, and `matched` then stays empty. The steps must
    // be copied before `end_pending` discards them.
    if (pending_) fill_matched(progress);
    progress.outcome = SequenceOutcome::Aborted;
    progress.reason = reason;
    progress_ = progress;
    end_pending();
}

void KeySequences::step_into(const Child& child, const SequenceKey& key, TimePoint now,
                             const SequenceContext& ctx) {
    pending_->node = child.node;
    pending_->typed.push_back(child.matched);  // fits: trees are no deeper than the capacity
    // The node, the typed step and the deadline must all be set before `leave_in_flight`, which
    // reads them for the candidates, the matched texts and `timeout_active`.
    set_deadline(sequence_deadline(now, ctx));
    pending_->last_tag = key.tag;
    pending_->last_key = key.key;
    leave_in_flight(ctx);
}

SequenceDecision KeySequences::key_down(const SequenceKey& key, TimePoint now,
                                        const SequenceContext& ctx) {
    if (pending_) {
        // `key_up` zeroes the tag, so in caps-g caps-g the second press counts only after g was
        // released. This test precedes the deadline check, so a held key neither expires nor
        // extends the sequence.
        if (pending_->last_tag != 0 && pending_->last_tag == key.tag)
            return {SequenceResult::Swallow};  // the last step's own auto-repeat
        if (pending_->deadline && now >= *pending_->deadline) {
            // The late key is not lost: it is looked up again as a possible first step.
            expire();
            return start(key, now, ctx);
        }
        const auto child = child_with_fallback(pending_->node, key);
        if (!child) {
            leave_aborted(AbortReason::Mismatch);
            return {SequenceResult::Swallow};  // consumed: a mismatch is not resolved again
        }
        const SequenceNode& node = keymap_->node(child->node);
        if (!node.leaf) {
            step_into(*child, key, now, ctx);
            return {SequenceResult::Swallow};
        }
        const SelectedAction selected = select_binding_action(*node.leaf, ctx.active_app);
        SequenceProgress progress;
        fill_matched(progress);
        // The final step never enters `typed`, so it is added here by hand.
        progress.matched.push_back(keymap_->display(child->matched));
        progress.outcome = SequenceOutcome::Completed;
        // A complex binding is reported as "complex", whichever action was selected for the active
        // application.
        progress.leaf_action_type =
            std::holds_alternative<BindingKind::Complex>(node.leaf->value)
                ? std::string_view("complex")
                : velto_lib::layer_schema::action_kind_name(selected.action->kind());
        progress_ = progress;
        end_pending();
        return {SequenceResult::Completed, selected.action};
    }
    return start(key, now, ctx);
}

SequenceDecision KeySequences::start(const SequenceKey& key, TimePoint now,
                                     const SequenceContext& ctx) {
    // Most keys begin no sequence in any layer: then no walk could start one.
    if (!keymap_->starts_sequence(key.id) && !keymap_->starts_sequence(key.unsided))
        return {SequenceResult::NotHandled};
    for (LayerIndex index : ctx.layers.effective()) {
        const CompiledLayer& layer = keymap_->layer(index);
        if (layer.sequence_root >= 0) {
            const auto root = static_cast<std::uint32_t>(layer.sequence_root);
            if (const auto child = child_with_fallback(root, key)) {
                const SequenceNode& node = keymap_->node(child->node);
                if (node.leaf) {
                    // Moves on to the next layer without the `on_miss` test below, so this binding
                    // lets the key through even in a layer that otherwise stops the walk.
                    if (is_continue(*node.leaf)) continue;
                    break;  // a single-step binding here: the ordinary lookup has it
                }
                // Created only once a non-leaf child is found, so a failed walk leaves nothing
                // pending; `step_into` needs it to exist.
                pending_.emplace();
                pending_->layer = index;
                step_into(*child, key, now, ctx);
                return {SequenceResult::Swallow};
            }
        }
        // A layer that lacks the key hides those beneath it unless its `on_miss` says to continue.
        if (layer.on_miss != OnMiss::continue_) break;
    }
    return {SequenceResult::NotHandled};
}

void KeySequences::rearm(TimePoint now, const SequenceContext& ctx) noexcept {
    if (!pending_) return;
    set_deadline(sequence_deadline(now, ctx));
    // Publishes the progress again although no step was typed, because `timeout_active` may have
    // changed.
    leave_in_flight(ctx);
}

void KeySequences::rearm_or_expire(TimePoint now, const SequenceContext& ctx) noexcept {
    // A deadline equal to `now` has passed: with one at 1000 ms, an event at 1000 expires the
    // sequence, while one at 999 rearms it. A suspended deadline goes to `rearm`.
    if (pending_ && pending_->deadline && now >= *pending_->deadline)
        expire();
    else
        rearm(now, ctx);
}

void KeySequences::expire() noexcept {
    if (pending_) leave_aborted(AbortReason::Expired);
}

void KeySequences::dismiss() noexcept {
    if (pending_) leave_aborted(AbortReason::ModifierTapDismiss);
}

void KeySequences::abort() noexcept {
    leave_aborted(AbortReason::StructuralAbort);
}

void KeySequences::clear() noexcept {
    end_pending();
    progress_.reset();
}

}  // namespace velto_engine::input_engine
