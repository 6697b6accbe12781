/*
 * Feeds keyboard hook events to the input engine and carries out what it decides.
 * keyboard_hook_proc filters an event, then sends modifiers to modifier_change and other keys
 * through key_event to decide_key, whose outputs execute_key_output turns into synthetic input,
 * layer notices or action events. tick serves engine timeouts and hook reinstallation between
 * events. Modifier state is kept both as shared bits and as the host's own set of held keys, and a
 * per-key fate matches a key-up to its key-down. Requests from outside arrive as flags and keymap
 * slots, taken up at a later event or tick.
 */
#include "dravel-next/services/engine_keyboard_win.hpp"

#include <string>
#include <utility>
#include <vector>

#include "dravel-next/services/hook_platform.hpp"
#include "dravel-next/services/keyboard_events_handler_win.hpp"
#include "dravel-next/services/modifier_masks.hpp"
#include "velto-engine/event_emitter/event_emitter.hpp"
#include "velto-engine/input_engine/action_payload.hpp"
#include "velto-engine/input_engine/compiled_keymap.hpp"
#include "velto-engine/input_engine/keymap_slot.hpp"
#include "velto-engine/settings/sequence_trace_flag.hpp"
#include "velto-lib/json/json.hpp"
#include "velto-lib/log/log.hpp"
#include "velto-platform/os/windows_virtual_keys.hpp"

namespace dravel_next::services {
namespace {

constexpr const char* LOG_TARGET = "dravel_next::services::engine_keyboard_win";
constexpr const char* HANDLER_TARGET = "dravel_next::services::keyboard_events_handler_win";

namespace ie = velto_engine::input_engine;
namespace ev = velto_engine::event_emitter;
using velto_lib::json::Json;
using velto_lib::key::VirtualKey;
using velto_lib::layer_schema::ActionKind;
using velto_lib::layer_schema::ActionTagged;
using velto_lib::layer_schema::KeyStep;
using velto_os::HookVerdict;
using velto_os::KeyEvent;
using velto_os::KeyMessage;
using velto_os::KeyStroke;
namespace win_vk = velto_os::win_vk;

// The hook thread's list for one batch; it keeps its capacity, so a key costs no allocation once
// it has grown to the longest batch of the keymap.
InputList& batch() {
    // The lambda runs once per thread and reserves room for 64 entries. Later calls return the
    // same list emptied, so a batch must be sent before batch() is called again on that thread.
    thread_local InputList list = [] {
        InputList l;
        l.reserve(64);
        return l;
    }();
    list.clear();
    return list;
}

// The modifiers of a sent combination go out side-less: applications read them that way.
std::uint16_t collapse_modifier(std::uint16_t vk) noexcept {
    switch (vk) {
        case win_vk::lshift:
        case win_vk::rshift:
            return win_vk::shift;
        case win_vk::lcontrol:
        case win_vk::rcontrol:
            return win_vk::control;
        case win_vk::lmenu:
        case win_vk::rmenu:
            return win_vk::menu;
        case win_vk::lwin:
        case win_vk::rwin:
            // Windows has no side-less Windows key, so both sides become the left one.
            return win_vk::lwin;
        default:
            return vk;
    }
}

std::optional<std::uint16_t> vk_of_json_code(const Json& value) {
    if (!value.is_number_integer()) return std::nullopt;
    // The unsigned case is separate so that a value above the int64 range is compared as it is and
    // refused, not read as a negative number.
    if (value.is_number_unsigned()) {
        auto code = value.get<std::uint64_t>();
        if (code > 0xFFFFFFFFu) return std::nullopt;
        return key_code_to_vk(static_cast<std::uint32_t>(code));
    }
    auto code = value.get<std::int64_t>();
    if (code < 0 || code > 0xFFFFFFFF) return std::nullopt;
    return key_code_to_vk(static_cast<std::uint32_t>(code));
}

// Presses the modifiers in order, taps the key and releases the modifiers in reverse, with true
// marking a key-up. Ctrl, Shift and K give Ctrl down, Shift down, K down, K up, Shift up, Ctrl up:
// 2n + 2 entries for n modifiers.
void append_combo(InputList& list, std::uint16_t key, const std::uint16_t* mods, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) list.push_back({mods[i], false});
    list.push_back({key, false});
    list.push_back({key, true});
    for (std::size_t i = n; i > 0; --i) list.push_back({mods[i - 1], true});
}

// Appends one key set [key, [modifiers]]; a set without a sendable key adds nothing.
void collect_sequence_vks(InputList& list, const Json& key_set) {
    if (!key_set.is_array() || key_set.size() < 2) return;
    auto key = vk_of_json_code(key_set[0]);
    if (!key) return;
    std::uint16_t mods[16];
    std::size_t n = 0;
    // A second element that is not an array counts as no modifiers, so the key is still sent.
    if (key_set[1].is_array()) {
        for (const Json& m : key_set[1]) {
            // Stops before mods would overflow; modifiers past the sixteenth are dropped and the
            // key goes out with the rest.
            if (n == std::size(mods)) break;
            if (auto vk = vk_of_json_code(m)) mods[n++] = collapse_modifier(*vk);
        }
    }
    append_combo(list, *key, mods, n);
}

// Called with true ahead of a batch's combos and with false behind them; held_modifier_vks is read
// anew for each call.
void append_held(InputList& list, bool key_up) {
    for (std::uint16_t vk : held_modifier_vks()) list.push_back({vk, key_up});
}

// The user's held modifiers are lifted and pressed again inside the same batch, so nothing of
// theirs can come between.
void send_locked(const InputList& list) {
    // While the lock is held, keyboard_hook_proc swallows events that carry LOCKED_SCAN_CODE. It
    // has to be released after the send, or such events would stay blocked.
    keyboard_lock.acquire();
    send_inputs(list);
    keyboard_lock.release();
}

// For "send_key" params[0] is one key set, and for the other name it is a list of them. Invalid
// sets add nothing; if none is valid, the batch still lifts and presses the held modifiers.
void send_key_sequence(std::string_view name, std::span<const Json> params) {
    InputList& list = batch();
    append_held(list, true);
    if (!params.empty()) {
        if (name == "send_key") {
            collect_sequence_vks(list, params[0]);
        } else if (params[0].is_array()) {
            for (const Json& set : params[0]) collect_sequence_vks(list, set);
        }
    }
    append_held(list, false);
    send_locked(list);
}

// Builds one batch for the whole list of steps and sends it in a single call. A combo with an
// unknown key name or no virtual key is logged and skipped, and the rest still goes out.
void sync_send(const std::vector<KeyStep>& steps) {
    InputList& list = batch();
    append_held(list, true);
    for (const KeyStep& step : steps) {
        // The repeat covers the step's whole combo list: A and B with repeat 2 give A B A B. A
        // repeat of 0 adds nothing.
        for (std::uint32_t r = 0; r < step.repeat; ++r) {
            for (const auto& combo : step.combos) {
                auto code = ie::key_code_of_name(combo.key);
                if (!code) {
                    VLOG_WARN(LOG_TARGET, "sync_send: unknown key name {}", combo.key);
                    continue;
                }
                auto vk = key_code_to_vk(static_cast<std::uint32_t>(*code));
                if (!vk) {
                    VLOG_WARN(LOG_TARGET, "sync_send: no Windows VK for keycode {}",
                              static_cast<std::uint32_t>(*code));
                    continue;
                }
                std::uint16_t mods[16];
                std::size_t n = 0;
                for (const auto& m : combo.modifiers) {
                    if (n == std::size(mods)) break;
                    auto mc = ie::modifier_code_of_name(m);
                    // An unresolved modifier is left out without a log line, and the combo is sent
                    // with those that remain.
                    if (!mc) continue;
                    if (auto mvk = key_code_to_vk(static_cast<std::uint32_t>(*mc))) {
                        mods[n++] = collapse_modifier(*mvk);
                    }
                }
                append_combo(list, *vk, mods, n);
            }
        }
    }
    append_held(list, false);
    send_locked(list);
}

void emit_action_trigger(ev::ActionTriggerData data) {
    ev::emit(ev::emitter_external(), ev::Event{std::move(data), ev::EventKind::ActionTrigger});
}

void notify_layer_changed(const ie::LayerStackSnapshot& stack) {
    ev::emit(ev::emitter_external(),
             ev::Event{ev::LayerStack{stack.ids()}, ev::EventKind::LayerChanged});
}

// A single plain key: the user's held modifiers apply to it.
std::optional<std::uint16_t> plain_send_key(std::span<const Json> params) {
    if (params.empty()) return std::nullopt;
    const Json& set = params[0];
    if (!set.is_array() || set.empty()) return std::nullopt;
    // [k], [k, []] and [k, null] count as plain. collect_sequence_vks is stricter and adds nothing
    // for a one-element set, so [k] is sent through this path alone.
    const bool no_mods = set.size() < 2 || !set[1].is_array() || set[1].empty();
    if (!no_mods) return std::nullopt;
    return vk_of_json_code(set[0]);
}

std::optional<std::uint16_t> plain_send_keys(const std::vector<KeyStep>& steps) {
    // Exactly one step with one repeat and one combo qualifies. Anything else goes to sync_send,
    // and so does a key that does not resolve, which sync_send then logs.
    if (steps.size() != 1 || steps[0].repeat != 1 || steps[0].combos.size() != 1) {
        return std::nullopt;
    }
    const auto& combo = steps[0].combos[0];
    if (!combo.modifiers.empty()) return std::nullopt;
    auto code = ie::key_code_of_name(combo.key);
    if (!code) return std::nullopt;
    return key_code_to_vk(static_cast<std::uint32_t>(*code));
}

// Key events and timeouts take their time from this one clock, so the engine can compare them.
ie::TimePoint now() {
    return hook_platform().clock.now();
}

std::string handle_text(velto_os::HookHandle h) {
    return h == 0 ? std::string("None") : fmt::format("Some({:#x})", h);
}

}  // namespace

// Returns true when the triggering key is to be kept from the system and false when it may pass.
// tick ignores the result, as no key is waiting there.
bool execute_key_output(const ie::KeyOutput& output) {
    switch (output.kind) {
        case ie::OutputKind::PassToOs:
            return false;
        case ie::OutputKind::Swallow:
            return true;
        case ie::OutputKind::Nothing:
            return false;
        case ie::OutputKind::LayerStackChanged:
            notify_layer_changed(output.stack);
            return true;
        case ie::OutputKind::SendPayload: {
            const std::string_view name = output.payload_name();
            const auto params = output.payload_params();
            if (name == "send_key") {
                // This route does not lift the held modifiers, so with Shift held a plain key
                // arrives shifted. A key with modifiers of its own takes the batch route below,
                // which lifts them first.
                if (auto vk = plain_send_key(params)) {
                    tap_vk(*vk);
                    return true;
                }
                send_key_sequence(name, params);
            } else if (name == "send_key_sequence") {
                send_key_sequence(name, params);
            } else {
                // The parameters are copied into the event because params only views data that it
                // does not own.
                emit_action_trigger(ev::ActionTriggerData{
                    std::string(name), std::vector<Json>(params.begin(), params.end())});
            }
            return true;
        }
        case ie::OutputKind::RunAction: {
            // RunAction must come with a non-null action, and the send_keys kind with the
            // KeySequence alternative, since std::get throws on another one.
            const ActionTagged& action = *output.action;
            if (action.kind() == ActionKind::send_keys) {
                const auto& steps = std::get<ActionTagged::KeySequence>(action.value).keys;
                if (auto vk = plain_send_keys(steps)) {
                    tap_vk(*vk);
                } else {
                    sync_send(steps);
                }
                return true;
            }
            // Window requests and every other action run off this thread, through the bus.
            emit_action_trigger(ie::action_trigger_payload(action));
            return true;
        }
    }
    return false;
}

// A zero handle counts as a failure even when the platform call reports success. The handle is
// stored after both checks, so a failed attempt leaves keyboard_hook_handle unchanged.
bool KeyboardHookHost::install() {
    auto installed = hook_platform().hook.install(*this);
    if (!installed || *installed == 0) {
        VLOG_ERROR(HANDLER_TARGET, "keyboard hook installation failed: {}",
                   installed ? std::string("no handle") : installed.error().error.message);
        return false;
    }
    keyboard_hook_handle.store(*installed);
    return true;
}

void KeyboardHookHost::uninstall() {
    // exchange takes the handle out in one step, so a second call finds 0 and returns without
    // removing the hook twice.
    const velto_os::HookHandle old = keyboard_hook_handle.exchange(0);
    if (old == 0) return;
    if (auto removed = hook_platform().hook.uninstall(old); !removed) {
        VLOG_ERROR(HANDLER_TARGET, "keyboard hook removal failed: {}", removed.error().message);
    }
}

// Runs from tick and acts on a flag raised by the observer or by its own failed attempt. With a
// countdown of 2, two ticks lower it to 0 and the third reinstalls.
void KeyboardHookHost::reinstall_check() {
    if (!hook_reinstall_requested.load()) return;
    const std::uint32_t countdown = hook_reinstall_countdown.load();
    if (countdown > 0) {
        hook_reinstall_countdown.store(countdown - 1);
        return;
    }
    // Lowered before the work starts, so a request that comes in during the reinstall stays up and
    // is served at a later tick.
    hook_reinstall_requested.store(false);
    // The old hook goes first, so that two are not installed side by side with both seeing the
    // same key. Its removal may fail, as Windows can drop a slow hook by itself, and that does not
    // stop the new install.
    const velto_os::HookHandle old = keyboard_hook_handle.exchange(0);
    if (old != 0) (void)hook_platform().hook.uninstall(old);
    auto installed = hook_platform().hook.install(*this);
    if (!installed || *installed == 0) {
        // installed is tested first because error() may be read only when there is no value; a
        // zero handle is reported as a failed set-hook step.
        if (installed || installed.error().step == velto_os::HookInstallStep::set_hook) {
            VLOG_ERROR(HANDLER_TARGET,
                       "[hook] reinstall: SetWindowsHookExW failed -> {}; retrying shortly",
                       installed ? std::string("no handle") : installed.error().error.message);
        } else {
            VLOG_ERROR(HANDLER_TARGET,
                       "[hook] reinstall: GetModuleHandleW failed; retrying next tick");
        }
        // The wait is set before the flag, so the following ticks count REINSTALL_RETRY_TICKS down
        // before the next attempt. The stored handle stays 0 until one succeeds.
        hook_reinstall_countdown.store(REINSTALL_RETRY_TICKS);
        hook_reinstall_requested.store(true);
        return;
    }
    keyboard_hook_handle.store(*installed);
    VLOG_INFO(HANDLER_TARGET, "[hook] keyboard hook reinstalled (was {})", handle_text(old));
}

// Takes what the preceding engine call left in its notice slots. In tick and decide_key it runs
// before the outputs are executed, so a layer notice goes out ahead of an action decided in the
// same step.
void KeyboardHookHost::publish() {
    if (!engine_) return;
    if (auto notice = engine_->take_layer_notice()) notify_layer_changed(*notice);
    // Key-sequence progress goes to the UI program's push, which this program does not host
    // yet; taking it keeps the engine's slot fresh.
    (void)engine_->take_progress();
}

void KeyboardHookHost::tick() {
    // Comes before the engine test, because the hook must be restored even when no keymap has
    // arrived yet.
    reinstall_check();
    if (!engine_) return;
    // Lets decisions that wait on time be made without a further key event.
    const ie::KeyOutput out = engine_->poll_timeouts(now());
    publish();
    if (out.kind != ie::OutputKind::Nothing) (void)execute_key_output(out);
}

void KeyboardHookHost::track_modifier_key(std::uint32_t code, bool down) noexcept {
    // Codes outside the eight modifiers below leave held_ alone, so the set holds nothing but
    // modifiers.
    const auto key = velto_lib::key::key_from_code(code);
    if (!key) return;
    switch (*key) {
        case VirtualKey::RightCommand:
        case VirtualKey::Command:
        case VirtualKey::Shift:
        case VirtualKey::Option:
        case VirtualKey::Control:
        case VirtualKey::RightShift:
        case VirtualKey::RightOption:
        case VirtualKey::RightControl:
            break;
        default:
            return;
    }
    if (down) {
        held_.insert(*key);
    } else {
        held_.erase(*key);
    }
}

void KeyboardHookHost::take_session_reset() {
    // exchange reads and lowers the flag in one step, so a request is served once and one raised
    // afterwards is kept for the next event.
    if (!session_reset_requested.exchange(false)) return;
    held_.clear();
    if (engine_) {
        // Read before the reset, which may clear the very state that decides whether
        // abort_sequence is called.
        const bool was_pending = engine_->sequence_pending();
        engine_->reset_runtime_state();
        if (was_pending) engine_->abort_sequence();
        publish();
    }
    VLOG_INFO(LOG_TARGET, "session reset: cleared hook-thread runtime state");
}

HookVerdict KeyboardHookHost::modifier_change(const KeyEvent& event, VirtualKey key) noexcept {
    // Non-zero here, as keyboard_hook_proc sends an event this way only if its key has a modifier
    // bit.
    const std::uint16_t bit = modifier_bit_of_vk(event.vk);
    // An Alt key-down comes as WM_KEYDOWN while Ctrl is held; it is as much a press as the
    // WM_SYSKEYDOWN form, so both set the bit.
    enum class Change { none, set, clear } change = Change::none;
    switch (event.message) {
        case KeyMessage::key_down:
        case KeyMessage::sys_key_down:
            change = Change::set;
            break;
        case KeyMessage::key_up:
        case KeyMessage::sys_key_up:
            change = Change::clear;
            break;
    }
    // Setting a bit that is already set changes nothing, so auto-repeat of a held modifier has no
    // effect on the shared state.
    if (change == Change::set) ModifierState.fetch_or(bit);
    if (change == Change::clear) ModifierState.fetch_and(static_cast<std::uint16_t>(~bit));

    // The reset comes first, so the modifier that ends it is not cleared away with the rest.
    take_session_reset();
    // Each event moves only its own key: one side's release leaves the other side held.
    if (change != Change::none)
        track_modifier_key(static_cast<std::uint32_t>(key), change == Change::set);
    // Called after held_ has moved, so the engine sees the set with this key's change in it.
    if (engine_) {
        engine_->note_modifier_change(held_, now());
        publish();
    }
    // The modifier event itself goes on to the system, so passed_modifiers takes the same change
    // as ModifierState.
    if (change == Change::set) passed_modifiers.fetch_or(bit);
    if (change == Change::clear) passed_modifiers.fetch_and(static_cast<std::uint16_t>(~bit));
    return HookVerdict::pass;
}

HookVerdict KeyboardHookHost::key_event(std::uint32_t vk, VirtualKey key, bool down) noexcept {
    // Run before the fate table is consulted, so the engine sees the event even when its verdict
    // for a key-up is overruled below.
    const HookVerdict decided = decide_key(key, down);
    if (vk >= key_fates_.size()) return decided;  // no such key on Windows
    // A key-up follows its key-down: an up whose down was kept from the system would be a stray
    // release, and an up kept from a key the system holds leaves that key stuck down. A key whose
    // down we never saw (held while the hook was not installed) is the system's: its up passes.
    // The engine's own decision for the up is carried out all the same.
    KeyFate& fate = key_fates_[vk];
    // A kept down marks the key kept, and its up is swallowed. If the first down passed and a
    // repeat is kept, the key stays with the system and its up passes; a repeat that passes after
    // a kept down also hands the key to the system.
    if (down) {
        if (decided == HookVerdict::pass) {
            fate = KeyFate::system;
        } else if (fate != KeyFate::system) {  // an auto-repeat kept back leaves a held key held
            fate = KeyFate::kept;
        }
        return decided;
    }
    // Set back to unseen so that the next press starts without the history of this one.
    const KeyFate was = std::exchange(fate, KeyFate::unseen);
    return was == KeyFate::kept ? HookVerdict::swallow : HookVerdict::pass;
}

HookVerdict KeyboardHookHost::decide_key(VirtualKey key, bool down) noexcept {
    if (!engine_) {
        // The engine is created at the first non-modifier key handled after a keymap has reached
        // the slot; until then such keys pass.
        if (auto keymap = ie::take_initial_keymap()) {
            VLOG_INFO(LOG_TARGET, "InputEngine initialised on Windows hook thread");
            engine_.emplace(*keymap);
        }
    }
    if (auto keymap = ie::take_reloaded_keymap(); keymap && engine_) {
        VLOG_INFO(LOG_TARGET, "Hot-reloading InputEngine config on Windows");
        // As in take_session_reset, the pending state is read before the call that may clear it. A
        // sequence begun under the old keymap is aborted and not carried into the new one.
        const bool was_pending = engine_->sequence_pending();
        engine_->reload(*keymap);
        if (was_pending) engine_->abort_sequence();
    }
    if (!engine_) return HookVerdict::pass;
    // Set for each key, so a change of the setting takes effect at the next one. Relaxed order is
    // enough because no other data is read here on the strength of this flag.
    engine_->set_hud_candidates(
        velto_engine::settings::SEQUENCE_TRACE_SHOW_MENU.load(std::memory_order_relaxed));
    const ie::TimePoint at = now();
    if (down) {
        const ie::DecisionList decisions = engine_->key_down(key, held_, at);
        publish();
        // The decisions are executed in order, and the last one settles the verdict: a sent
        // payload followed by PassToOs sends the payload and still lets the key through. An empty
        // list passes the key.
        bool swallow = false;
        for (const ie::KeyOutput& out : decisions) {
            swallow = out.kind != ie::OutputKind::Nothing && execute_key_output(out);
        }
        return swallow ? HookVerdict::swallow : HookVerdict::pass;
    }
    const ie::KeyOutput out = engine_->key_up(key, held_, at);
    publish();
    if (out.kind == ie::OutputKind::Nothing) return HookVerdict::pass;
    return execute_key_output(out) ? HookVerdict::swallow : HookVerdict::pass;
}

HookVerdict KeyboardHookHost::keyboard_hook_proc(const KeyEvent& event) noexcept {
    // Input that carries this program's marker has come back through the hook. Passing it at once
    // keeps the engine from reacting to its own output, which could loop.
    if (event.extra_info == OWN_INPUT_MARKER) return HookVerdict::pass;
    if (keyboard_lock.held() && event.scan_code == LOCKED_SCAN_CODE) return HookVerdict::swallow;
    // The limit guards the cast below: 65536 would wrap to 0 and be looked up as another key.
    if (event.vk >= 65536) return HookVerdict::pass;
    const auto key = velto_lib::key::vk_to_key(static_cast<std::uint16_t>(event.vk));
    if (!key) return HookVerdict::pass;
    // Modifiers branch off before the reset below, since modifier_change calls take_session_reset
    // itself, after the shared bit is updated.
    if (modifier_bit_of_vk(event.vk) != 0) return modifier_change(event, *key);
    bool down = false;
    switch (event.message) {
        case KeyMessage::key_down:
        case KeyMessage::sys_key_down:
            down = true;
            break;
        case KeyMessage::key_up:
        case KeyMessage::sys_key_up:
            down = false;
            break;
        default:
            VLOG_WARN(LOG_TARGET, "convert_windows_kbd_event invalid event_code -> {}",
                      static_cast<std::uint32_t>(event.message));
            return HookVerdict::pass;
    }
    // Done before the key is handled, so the first key after a lock or resume meets an engine
    // without state from before it.
    take_session_reset();
    return key_event(event.vk, *key, down);
}

}  // namespace dravel_next::services
