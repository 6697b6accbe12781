#include "velto-engine/input_engine/input_engine.hpp"

#include <utility>

#include "velto-engine/input_engine/binding_action.hpp"
#include "velto-lib/log/log.hpp"

namespace velto_engine::input_engine {
namespace {

constexpr std::string_view INPUT_ENGINE_TARGET = "velto_engine::input_engine";

using velto_lib::layer_schema::ActionTagged;
using velto_lib::layer_schema::ComplexTrigger;
using velto_lib::layer_schema::Directive;

bool is_layer_action(const ActionTagged& action) noexcept {
    return velto_lib::layer_schema::action_kind_row(action.kind()).family ==
           velto_lib::layer_schema::ActionFamily::layer;
}

bool is_temporal(const BindingKind& binding) noexcept {
    return std::holds_alternative<BindingKind::ModTap>(binding.value) ||
           std::holds_alternative<BindingKind::TapHold>(binding.value) ||
           std::holds_alternative<BindingKind::LongPress>(binding.value);
}

// Whether a decision made for an earlier key still has something to carry out; a bare swallow
// or pass of a key already consumed has not.
bool carries_work(const KeyOutput& output) noexcept {
    switch (output.kind) {
        case OutputKind::RunAction:
        case OutputKind::SendPayload:
        case OutputKind::LayerStackChanged:
            return true;
        case OutputKind::Swallow:
        case OutputKind::PassToOs:
        case OutputKind::Nothing:
            return false;
    }
    return false;
}

}  // namespace

InputEngine::InputEngine(const Config& keymap, ForegroundAppSlot& foreground)
    : keymap_(CompiledKeymap::compile(keymap)), foreground_(&foreground) {
    layers_.load(*keymap_);
    sequences_.load(*keymap_);
    lookup_.load(*keymap_);
}

void InputEngine::reload(const Config& keymap) {
    // Compiled before anything is touched, so the old keymap serves until the new one is whole.
    auto compiled = CompiledKeymap::compile(keymap);
    layers_.load(*compiled);
    sequences_.load(*compiled);
    lookup_.load(*compiled);
    keymap_ = std::move(compiled);
    clear_key_state();
    layer_notice_.reset();
    if (active_app_) set_active_app(*active_app_);
}

void InputEngine::clear_key_state() noexcept {
    temporal_.reset();
    held_modifier_.reset();
    pending_key_.reset();
    modifier_set_.clear();
    held_custom_modifiers_ = 0;
}

void InputEngine::reset_runtime_state() {
    clear_key_state();
    layer_notice_.reset();
    sequences_.clear();
}

void InputEngine::abort_sequence() {
    sequences_.abort();
}

bool InputEngine::holds_key_state() const noexcept {
    return temporal_.pending() || temporal_.keeps_a_key() || held_modifier_ ||
           held_custom_modifiers_ != 0;
}

std::optional<std::string_view> InputEngine::active_app() const noexcept {
    if (!active_app_) return std::nullopt;
    return std::string_view(*active_app_);
}

void InputEngine::take_foreground() {
    if (auto app = foreground_->take()) set_active_app(std::move(*app));
}

void InputEngine::set_active_app(std::string app_id) {
    active_app_ = std::move(app_id);
    if (!layers_.set_active_app(*active_app_)) return;
    layer_notice_ = layers_.snapshot();
    if (sequences_.pending()) sequences_.abort();
}

SequenceContext InputEngine::sequence_context() const noexcept {
    return SequenceContext{layers_, active_app(),
                           held_custom_modifiers_ != 0 || !modifier_set_.empty(), hud_candidates_};
}

DecisionList InputEngine::key_down(std::string_view text, TimePoint now) {
    if (const auto chord = parse_key_chord(text)) return key_down(chord->key(), chord->held(), now);
    VLOG_WARN(INPUT_ENGINE_TARGET, "'{}' is no key text; passed on", text);
    DecisionList out;
    out.add(KeyOutput::pass_to_os());
    return out;
}

KeyOutput InputEngine::key_up(std::string_view text, TimePoint now) {
    if (const auto chord = parse_key_chord(text)) return key_up(chord->key(), chord->held(), now);
    VLOG_WARN(INPUT_ENGINE_TARGET, "'{}' is no key text; passed on", text);
    return KeyOutput::pass_to_os();
}

DecisionList InputEngine::key_down(VirtualKey key, HeldModifiers held, TimePoint now) {
    DecisionList out;
    const KeyChord chord(key, held);
    if (!keymap_->named(key)) {
        out.add(KeyOutput::pass_to_os());
        return out;
    }
    refresh_foreground();
    modifier_set_ = chord.held();

    // The key decides, with or without a held modifier in front: the key's own custom modifier,
    // if it is one.
    const CompiledCustomModifier* own_modifier = keymap_->custom_modifier(key);
    if (const auto* modifier = own_modifier) {
        const bool was_held = (held_custom_modifiers_ & modifier->bit) != 0;
        held_custom_modifiers_ |= modifier->bit;
        // With the modifier now held, a re-armed sequence waits without a deadline.
        if (!was_held) sequences_.rearm_or_expire(now, sequence_context());
    }

    // Pending states are settled before the new key is resolved, in this order: the tap_hold
    // deadline, then the interruption of a pending key by this one. Their decisions belong to
    // the earlier key and are carried out first.
    if (temporal_.has_deadline()) {
        if (const KeyOutput fired = poll_temporal(now); carries_work(fired)) out.add(fired);
    }
    if (temporal_.pending() && temporal_.pending_key() != key) {
        const TemporalStep step = temporal_.key_down(nullptr, chord, now);
        if (const KeyOutput interrupted = apply_temporal_step(step); carries_work(interrupted))
            out.add(interrupted);
    }

    if (held_modifier_ ? held_modifier_->key() == key : temporal_.keeps(key)) {
        // Auto-repeat of the held modifier, or of a tap_hold key whose hold has fired: resolving
        // it again would start the key over and fire its hold once more.
        out.add(KeyOutput::swallow());
    } else {
        out.add(resolve_key(held_modifier_, chord, own_modifier, now));
    }
    return out;
}

KeyOutput InputEngine::key_up(VirtualKey key, HeldModifiers held, TimePoint now) {
    const KeyChord chord(key, held);
    if (!keymap_->named(key)) return KeyOutput::pass_to_os();
    refresh_foreground();
    modifier_set_ = chord.held();

    bool released_custom = false;
    if (const auto* modifier = keymap_->custom_modifier(key);
        modifier && (held_custom_modifiers_ & modifier->bit) != 0) {
        held_custom_modifiers_ &= ~modifier->bit;
        released_custom = true;
    }
    sequences_.key_up(key);

    if (held_modifier_ && held_modifier_->key() == key) {
        held_modifier_.reset();
        temporal_.forget_kept_key();
        sequences_.rearm(now, sequence_context());
        return KeyOutput::swallow();
    }

    const TemporalStep step = temporal_.key_up(key, now);
    if (released_custom && sequences_.pending()) {
        if (step.kind == StepKind::Action) {
            // The tap of the modifier dismisses the sequence instead of running.
            sequences_.dismiss();
            pending_key_.reset();
            return KeyOutput::swallow();
        }
        sequences_.rearm(now, sequence_context());
    }
    const KeyOutput out = apply_temporal_step(step);
    if (!temporal_.pending()) pending_key_.reset();  // a mod_tap held alone ends without a step
    if (held_modifier_ && held_modifier_->key() == key) {
        held_modifier_.reset();
        temporal_.forget_kept_key();
    }
    return out;
}

KeyOutput InputEngine::poll_temporal(TimePoint now) {
    const TemporalStep step = temporal_.poll_deadline(now);
    if (step.kind == StepKind::NoExpiry) return KeyOutput::nothing();
    return apply_temporal_step(step);
}

void InputEngine::note_modifier_change(HeldModifiers held, TimePoint now) {
    refresh_foreground();
    modifier_set_ = held;
    sequences_.rearm_or_expire(now, sequence_context());
}

KeyOutput InputEngine::apply_temporal_step(const TemporalStep& step) {
    switch (step.kind) {
        case StepKind::Consumed:
            return KeyOutput::swallow();
        case StepKind::NotTemporal:
            return KeyOutput::pass_to_os();
        case StepKind::BecomesModifier:
            held_modifier_ = pending_key_.value_or(KeyChord{});
            pending_key_.reset();
            return KeyOutput::swallow();
        case StepKind::Action:
            pending_key_.reset();
            return run_action_output(*step.action);
        case StepKind::NoExpiry:
            return KeyOutput::nothing();
    }
    return KeyOutput::nothing();
}

KeyOutput InputEngine::run_action_output(const ActionTagged& action) {
    if (layers_.apply_layer_action(action))
        return KeyOutput::layer_stack_changed(layers_.snapshot());
    return KeyOutput::run_action(action);
}

KeyOutput InputEngine::resolve_key(const std::optional<KeyChord>& prefix, KeyChord chord,
                                   const CompiledCustomModifier* own_modifier, TimePoint now) {
    const LookupIds ids = lookup_.find(prefix, chord);
    const KeyId id = ids.id;
    const KeyId unsided = ids.unsided;

    // A custom modifier's own key never starts or continues a sequence: it is the modifier.
    if (!own_modifier && sequences_.may_take(id, unsided)) {
        const SequenceDecision sequence =
            sequences_.key_down({ids.tag, id, unsided, chord.key()}, now, sequence_context());
        switch (sequence.result) {
            case SequenceResult::NotHandled:
                break;
            case SequenceResult::Swallow:
                return KeyOutput::swallow();
            case SequenceResult::Completed:
                return run_action_output(*sequence.action);
        }
    }

    const BindingKind* binding = nullptr;
    const CompiledBinding* compiled = nullptr;
    LayerLookup found = layers_.lookup_layers(id);
    if (found.kind == LookupKind::Block && unsided != NO_KEY_ID) {
        // A block layer answers the bindings written in it without a side ("ctrl-w" for
        // ctrl_left-w) before it swallows the key; layers above it still come first.
        if (LayerLookup second = layers_.lookup_layers(unsided); second.kind == LookupKind::Found)
            found = second;
    }
    switch (found.kind) {
        case LookupKind::Block:
            return KeyOutput::swallow();
        case LookupKind::Found:
            if (const auto* d = std::get_if<Directive>(&found.binding->kind->value)) {
                if (*d == Directive::pass_to_os) return KeyOutput::pass_to_os();
                return KeyOutput::swallow();
            }
            compiled = found.binding;
            break;
        case LookupKind::PassToOs:
        case LookupKind::FellThrough:
            if (unsided != NO_KEY_ID) {
                const LayerLookup second = layers_.lookup_layers(unsided);
                if (second.kind == LookupKind::Found &&
                    !std::holds_alternative<Directive>(second.binding->kind->value))
                    compiled = second.binding;
            }
            break;
    }
    if (compiled) {
        binding = compiled->kind;
    } else if (own_modifier && !prefix) {
        // The custom modifier pressed alone, or with system modifiers that no binding names: a
        // mod_tap. It stands for the modifier alone, so the next key forms "caps-" and its own
        // text, with the system modifiers held at that moment.
        binding = &own_modifier->fallback;
        chord = KeyChord(chord.key(), {});
    } else {
        return KeyOutput::pass_to_os();
    }

    if (is_temporal(*binding)) {
        const TemporalStep step = temporal_.key_down(binding, chord, now);
        if (step.kind == StepKind::Consumed) pending_key_ = chord;
        return apply_temporal_step(step);
    }
    // Shown to the machine as well, so a tap_hold deadline that has passed is honoured.
    if (const TemporalStep step = temporal_.key_down(binding, chord, now);
        step.kind != StepKind::NotTemporal)
        return apply_temporal_step(step);
    return run_binding(*compiled);
}

KeyOutput InputEngine::run_binding(const CompiledBinding& binding) {
    if (std::holds_alternative<BindingKind::Action>(binding.kind->value)) {
        const SelectedAction selected = select_binding_action(*binding.kind, active_app());
        if (is_layer_action(*selected.action)) return run_action_output(*selected.action);
        const PreparedPayload* payload =
            selected.when_index ? binding.when_payloads[*selected.when_index] : binding.payload;
        if (payload) return KeyOutput::send_payload(*payload);
        return KeyOutput::run_action(*selected.action);
    }
    if (const auto* complex = std::get_if<BindingKind::Complex>(&binding.kind->value)) {
        // Only a key-down trigger has a meaning at key-down; the others leave the key alone.
        if (complex->trigger != ComplexTrigger::Down) return KeyOutput::pass_to_os();
        return run_action_output(*select_binding_action(*binding.kind, active_app()).action);
    }
    return KeyOutput::pass_to_os();
}

}  // namespace velto_engine::input_engine
