// input_engine.hpp -- the platform-neutral input engine: turns each key event, a key text with the
// time it happened, into the decisions its host carries out, over layers, tap/hold timing, custom
// modifiers and key sequences. One engine per process, owned and used by the keyboard hook thread
// only; it reads no clock, does no I/O, takes no lock and allocates nothing per key.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "velto-engine/input_engine/chord_lookup.hpp"
#include "velto-engine/input_engine/compiled_keymap.hpp"
#include "velto-engine/input_engine/deadline_flags.hpp"
#include "velto-engine/input_engine/foreground_app_slot.hpp"
#include "velto-engine/input_engine/key_output.hpp"
#include "velto-engine/input_engine/key_sequence.hpp"
#include "velto-engine/input_engine/key_text.hpp"
#include "velto-engine/input_engine/layer_manager.hpp"
#include "velto-engine/input_engine/tap_hold.hpp"

namespace velto_engine::input_engine {

class InputEngine {
  public:
    // `foreground` is where the platform leaves the foreground application's id; the engine
    // takes it at the start of every operation.
    explicit InputEngine(const Config& keymap,
                         ForegroundAppSlot& foreground = pending_foreground_app());
    // Its tap/hold machine and key sequences point at its own deadline flags.
    InputEngine(const InputEngine&) = delete;
    InputEngine& operator=(const InputEngine&) = delete;

    // The decisions of a key-down, in the order to carry them out (see DecisionList): the key
    // and the system modifiers held with it, as the hook has them.
    [[nodiscard]] DecisionList key_down(VirtualKey key, HeldModifiers held, TimePoint now);
    [[nodiscard]] KeyOutput key_up(VirtualKey key, HeldModifiers held, TimePoint now);
    // The same events named by their key texts ("shift_left-h"); a text of another form names
    // no key the hook could report and is passed on.
    [[nodiscard]] DecisionList key_down(std::string_view text, TimePoint now);
    [[nodiscard]] KeyOutput key_up(std::string_view text, TimePoint now);
    // The timer's question: a pending tap_hold key whose time is up gives its hold action;
    // otherwise `Nothing`. A key sequence whose time is up expires (its progress says so), with
    // no further key. Asked every 10 ms whether or not anything waits, so the idle answer is
    // two loads and a test.
    [[nodiscard]] KeyOutput poll_timeouts(TimePoint now) {
        if (!deadlines_.any() && !foreground_->filled()) [[likely]]
            return KeyOutput::nothing();
        refresh_foreground();
        sequences_.expire_if_due(now);
        return poll_temporal(now);
    }

    // A system modifier key went down or up (those keys never reach key_down and key_up).
    void note_modifier_change(HeldModifiers held, TimePoint now);

    // Every per-key state back to idle; layers, the stack and the keymap stay.
    void reset_runtime_state();
    // Drops a pending key sequence and leaves a StructuralAbort progress, so the heads-up
    // display closes; the host calls it after a reload or reset that found a sequence pending.
    void abort_sequence();

    // A new keymap in place of the old: manual layers and every per-key state are dropped, the
    // auto layers of the current application come back on.
    void reload(const Config& keymap);

    // What the last calls left for the host to publish; taking empties them.
    // Asked after every event, so the empty case costs no copy.
    [[nodiscard]] std::optional<LayerStackSnapshot> take_layer_notice() noexcept {
        if (!layer_notice_) return std::nullopt;
        return std::exchange(layer_notice_, std::nullopt);
    }
    [[nodiscard]] std::optional<SequenceProgress> take_progress() noexcept {
        return sequences_.take_progress();
    }

    // Whether key-sequence progress lists the continuations; the host copies the heads-up
    // display setting in before every key event.
    void set_hud_candidates(bool on) noexcept { hud_candidates_ = on; }
    [[nodiscard]] bool hud_candidates() const noexcept { return hud_candidates_; }

    [[nodiscard]] Duration sequence_timeout() const noexcept { return keymap_->sequence_timeout(); }
    // The compiled keymap that the layer notices and progress records point into; a holder of it
    // keeps their texts valid after a reload.
    [[nodiscard]] const std::shared_ptr<const CompiledKeymap>& compiled_keymap() const noexcept {
        return keymap_;
    }
    [[nodiscard]] bool sequence_pending() const noexcept { return sequences_.pending(); }
    // True while a key is pending, held as a modifier, kept for its key-up, or a custom
    // modifier is down: what the timer and a check for stuck state look at.
    [[nodiscard]] bool holds_key_state() const noexcept;
    // A tap/hold key or a key sequence waits for what comes next.
    [[nodiscard]] bool pending() const noexcept {
        return temporal_.pending() || sequences_.pending();
    }
    [[nodiscard]] LayerStackSnapshot layer_stack() const noexcept { return layers_.snapshot(); }
    [[nodiscard]] std::optional<std::string_view> active_app() const noexcept;

  private:
    void refresh_foreground() {
        if (foreground_->filled()) [[unlikely]]
            take_foreground();
    }
    void take_foreground();
    void set_active_app(std::string app_id);
    [[nodiscard]] SequenceContext sequence_context() const noexcept;
    // `prefix`: the held modifier's chord, looked up in front of the key's own.
    [[nodiscard]] KeyOutput resolve_key(const std::optional<KeyChord>& prefix, KeyChord chord,
                                        const CompiledCustomModifier* own_modifier, TimePoint now);
    [[nodiscard]] KeyOutput run_binding(const CompiledBinding& binding);
    [[nodiscard]] KeyOutput apply_temporal_step(const TemporalStep& step);
    [[nodiscard]] KeyOutput run_action_output(const velto_lib::layer_schema::ActionTagged& action);
    [[nodiscard]] KeyOutput poll_temporal(TimePoint now);
    void clear_key_state() noexcept;

    std::shared_ptr<const CompiledKeymap> keymap_;
    ForegroundAppSlot* foreground_;
    LayerManager layers_;
    DeadlineFlags deadlines_;  // the tap_hold and sequence deadlines: what the timer asks first
    TapHoldMachine temporal_{deadlines_};
    KeySequences sequences_{deadlines_};
    ChordLookup lookup_;
    std::optional<KeyChord> held_modifier_;  // a mod_tap key acting as a modifier
    std::optional<KeyChord> pending_key_;    // the key whose temporal binding is pending
    std::optional<LayerStackSnapshot> layer_notice_;
    std::optional<std::string> active_app_;
    std::uint64_t held_custom_modifiers_ = 0;  // one bit per compiled custom modifier
    HeldModifiers modifier_set_;
    bool hud_candidates_ = true;
};

}  // namespace velto_engine::input_engine
