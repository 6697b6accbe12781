#include "dravel-next/keyboard/engine_keyboard.hpp"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "dravel-next/dispatch/action_queue.hpp"
#include "dravel-next/keyboard/hook_notices.hpp"
#include "dravel-next/keyboard/hook_platform.hpp"
#include "dravel-next/keyboard/keyboard_events_handler.hpp"
#include "dravel-next/keyboard/modifier_masks.hpp"
#include "velto-engine/event_emitter/event_emitter.hpp"
#include "velto-engine/input_engine/action_payload.hpp"
#include "velto-engine/input_engine/compiled_keymap.hpp"
#include "velto-engine/input_engine/keymap_slot.hpp"
#include "velto-engine/key_action/keyboard_handling_mode.hpp"
#include "velto-engine/recording/recording.hpp"
#include "velto-engine/settings/sequence_trace_flag.hpp"
#include "velto-lib/key/oem_key_map.hpp"
#include "velto-lib/log/log.hpp"
#include "velto-platform/os/windows_virtual_keys.hpp"

namespace dravel_next::services {
namespace {

constexpr const char* ENGINE_KEYBOARD_TARGET = "dravel_next::services::engine_keyboard_win";
constexpr const char* HANDLER_TARGET = "dravel_next::services::keyboard_events_handler_win";

namespace ie = velto_engine::input_engine;
namespace ev = velto_engine::event_emitter;
using velto_lib::key::VirtualKey;
using velto_lib::layer_schema::action_kind_row;
using velto_lib::layer_schema::ActionKindRow;
using velto_lib::layer_schema::ActionTagged;
using velto_lib::layer_schema::KeyStep;
using velto_os::HookVerdict;
using velto_os::KeyEvent;
using velto_os::KeyMessage;
using velto_os::KeyStroke;
namespace win_vk = velto_os::win_vk;
namespace recording = velto_engine::recording;

// The preferences page is recording key sets. One relaxed load per key while it is not; the
// recorded key sets are emitted on the internal bus, which never waits.
bool recording_key_sets() noexcept {
    return velto_engine::key_action::keyboard_event_handling_way().load(
               std::memory_order_relaxed) ==
           velto_engine::key_action::KeyboardHandlingMode::Recording;
}

// The hook thread's list for one batch; it keeps its capacity, so a key costs no allocation once
// it has grown to the longest batch of the keymap.
InputList& batch() {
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
            return win_vk::lwin;
        default:
            return vk;
    }
}

// A keymap names at most four distinct modifiers in a combination (shift, ctrl, alt, super), so
// only repeated names can fill this.
constexpr std::size_t MAX_COMBO_MODIFIERS = 8;
using ComboModifiers = ie::FixedVector<std::uint16_t, MAX_COMBO_MODIFIERS>;

void add_modifier(ComboModifiers& mods, std::uint16_t vk, std::uint16_t key) {
    if (mods.push_back(collapse_modifier(vk))) return;
    VLOG_WARN(ENGINE_KEYBOARD_TARGET,
              "modifier vk {} left out of the combination with vk {}: more than {}", vk, key,
              MAX_COMBO_MODIFIERS);
}

void append_combo(InputList& list, std::uint16_t key, const ComboModifiers& mods) {
    for (std::uint16_t m : mods) list.push_back({m, false});
    list.push_back({key, false});
    list.push_back({key, true});
    for (std::size_t i = mods.size(); i > 0; --i) list.push_back({mods[i - 1], true});
}

// A combination prepared when the keymap loaded: key codes, so nothing is decoded per key. A key
// that the current layout leaves without a virtual key sends nothing.
void append_prepared(InputList& list, const ie::PreparedKey& prepared) {
    const auto key = velto_lib::key::key_to_vk(prepared.key);
    if (!key) return;
    ComboModifiers mods;
    for (const VirtualKey m : prepared.modifiers) {
        if (const auto vk = velto_lib::key::key_to_vk(m)) add_modifier(mods, *vk, *key);
    }
    append_combo(list, *key, mods);
}

// A combination by its names: the send_keys actions that were not prepared at load (the tap and
// hold actions of temporal bindings, actions with a key name that sends nothing).
void append_named(InputList& list, const velto_lib::layer_schema::KeyCombo& combo) {
    const auto code = ie::key_code_of_name(combo.key);
    if (!code) {
        VLOG_WARN(ENGINE_KEYBOARD_TARGET, "sync_send: unknown key name {}", combo.key);
        return;
    }
    const auto key = velto_lib::key::key_to_vk(*code);
    if (!key) {
        VLOG_WARN(ENGINE_KEYBOARD_TARGET, "sync_send: no Windows VK for keycode {}",
                  velto_lib::key::code(*code));
        return;
    }
    ComboModifiers mods;
    for (const auto& name : combo.modifiers) {
        const auto modifier = ie::modifier_code_of_name(name);
        if (!modifier) continue;
        if (const auto vk = velto_lib::key::key_to_vk(*modifier)) add_modifier(mods, *vk, *key);
    }
    append_combo(list, *key, mods);
}

// Alt alone opens the menu bar, Win alone the Start menu, and Shift or Ctrl alone switches an
// input method's language, when nothing came between their press and release. A key that no
// program acts on, sent while such a key is down, keeps the system from seeing any of them alone
// when we lift or press it again.
void append_masking_key(InputList& list) {
    list.push_back({MASKING_KEY, false});
    list.push_back({MASKING_KEY, true});
}

void append_lift(InputList& list, std::uint16_t mask) {
    if (mask != 0) append_masking_key(list);
    for (const std::uint16_t vk : modifier_vks(mask)) list.push_back({vk, true});
}

void append_restore(InputList& list, std::uint16_t mask) {
    for (const std::uint16_t vk : modifier_vks(mask)) list.push_back({vk, false});
    if (mask != 0) append_masking_key(list);
}

// The modifiers in `lift` (bits of passed_modifiers) are lifted and pressed again inside the
// same batch as the keys, so nothing of the user's can come between.
template <class Fill>
void send_lifted(std::uint16_t lift, Fill&& fill) {
    InputList& list = batch();
    append_lift(list, lift);
    fill(list);
    append_restore(list, lift);
    keyboard_lock.acquire();
    send_inputs(list);
    keyboard_lock.release();
}

// One plain key: the modifiers the user holds apply to it, except those in `lift`.
void send_plain(std::uint16_t vk, std::uint16_t lift) {
    if (lift == 0) {
        tap_vk(vk);
        return;
    }
    send_lifted(lift, [vk](InputList& list) {
        list.push_back({vk, false});
        list.push_back({vk, true});
    });
}

std::optional<std::uint16_t> plain_prepared(const ie::PreparedPayload& payload) {
    if (payload.keys.size() != 1 || !payload.keys[0].modifiers.empty()) return std::nullopt;
    return velto_lib::key::key_to_vk(payload.keys[0].key);
}

std::optional<std::uint16_t> plain_send_keys(const std::vector<KeyStep>& steps) {
    if (steps.size() != 1 || steps[0].repeat != 1 || steps[0].combos.size() != 1) {
        return std::nullopt;
    }
    const auto& combo = steps[0].combos[0];
    if (!combo.modifiers.empty()) return std::nullopt;
    const auto code = ie::key_code_of_name(combo.key);
    if (!code) return std::nullopt;
    return velto_lib::key::key_to_vk(*code);
}

// Not the bus, whose 32 places a burst of actions would overrun: the action queue keeps them
// in order.
void emit_action_trigger(ev::ActionTriggerData data) {
    (void)push_action(std::move(data));
}

struct Carried {
    bool swallow = false;    // the hook must swallow the key
    bool sent_keys = false;  // synthetic keys went out for it
    bool once = false;       // an action that runs once per press, not per auto-repeat
};

// Carries out one decision for a key pressed while the modifiers `pressed_with` (bits of
// passed_modifiers) were held: a plain key it sends sees only those of them still held, not a
// modifier pressed after the key.
Carried carry_out(const ie::KeyOutput& output, std::uint16_t pressed_with) {
    const std::uint16_t held = passed_modifiers.load();
    const auto late = static_cast<std::uint16_t>(held & ~pressed_with);
    switch (output.kind) {
        case ie::OutputKind::PassToOs:
        case ie::OutputKind::Nothing:
            return {};
        case ie::OutputKind::Swallow:
            return {.swallow = true};
        case ie::OutputKind::LayerStackChanged:
            hook_notices().post_layers(output.stack);
            return {.swallow = true, .once = true};
        case ie::OutputKind::SendPayload: {
            const ie::PreparedPayload& payload = *output.payload;
            if (const auto vk = plain_prepared(payload)) {
                send_plain(*vk, late);
            } else {
                send_lifted(held, [&payload](InputList& list) {
                    for (const ie::PreparedKey& key : payload.keys) append_prepared(list, key);
                });
            }
            return {.swallow = true, .sent_keys = true};
        }
        case ie::OutputKind::RunAction: {
            const ActionTagged& action = *output.action;
            const ActionKindRow& row = action_kind_row(action.kind());
            if (const auto* keys = std::get_if<ActionTagged::KeySequence>(&action.value)) {
                const auto& steps = keys->keys;
                if (const auto vk = plain_send_keys(steps)) {
                    send_plain(*vk, late);
                } else {
                    send_lifted(held, [&steps](InputList& list) {
                        for (const KeyStep& step : steps) {
                            for (std::uint32_t r = 0; r < step.repeat; ++r) {
                                for (const auto& combo : step.combos) append_named(list, combo);
                            }
                        }
                    });
                }
                return {.swallow = true, .sent_keys = true, .once = row.once_per_press};
            }
            if (!row.window.empty()) {
                hook_notices().post_window(row.window);
                return {.swallow = true, .once = row.once_per_press};
            }
            // Every other action runs off this thread, through the bus.
            emit_action_trigger(ie::action_trigger_payload(action));
            return {.swallow = true, .once = row.once_per_press};
        }
    }
    return {};
}

ie::TimePoint now() {
    return hook_platform().clock.now();
}

std::string handle_text(velto_os::HookHandle h) {
    return h == 0 ? std::string("None") : fmt::format("Some({:#x})", h);
}

}  // namespace

bool execute_key_output(const ie::KeyOutput& output) {
    return carry_out(output, passed_modifiers.load()).swallow;
}

bool KeyboardHookHost::install() {
    // Built here, not at the first punctuation key: the layout queries take longer than the
    // system lets a hook procedure run.
    velto_os::KeyboardLayout& layout = hook_platform().layout;
    (void)velto_lib::key::refresh_oem_key_map(layout, layout.foreground_layout());
    auto installed = hook_platform().hook.install(*this);
    if (!installed || *installed == 0) {
        VLOG_ERROR(HANDLER_TARGET, "keyboard hook installation failed: {}",
                   installed ? std::string("no handle") : installed.error().error.message);
        return false;
    }
    keyboard_hook_handle.store(*installed);
    hook_notices().start();
    return true;
}

void KeyboardHookHost::uninstall() {
    const velto_os::HookHandle old = keyboard_hook_handle.exchange(0);
    if (old == 0) return;
    if (auto removed = hook_platform().hook.uninstall(old); !removed) {
        VLOG_ERROR(HANDLER_TARGET, "keyboard hook removal failed: {}", removed.error().message);
    }
}

void KeyboardHookHost::reinstall_check() {
    if (!hook_reinstall_requested.load()) return;
    const std::uint32_t countdown = hook_reinstall_countdown.load();
    if (countdown > 0) {
        hook_reinstall_countdown.store(countdown - 1);
        return;
    }
    hook_reinstall_requested.store(false);
    const velto_os::HookHandle old = keyboard_hook_handle.exchange(0);
    if (old != 0) (void)hook_platform().hook.uninstall(old);
    auto installed = hook_platform().hook.install(*this);
    if (!installed || *installed == 0) {
        if (installed || installed.error().step == velto_os::HookInstallStep::set_hook) {
            VLOG_ERROR(HANDLER_TARGET,
                       "[hook] reinstall: SetWindowsHookExW failed -> {}; retrying shortly",
                       installed ? std::string("no handle") : installed.error().error.message);
        } else {
            VLOG_ERROR(HANDLER_TARGET,
                       "[hook] reinstall: GetModuleHandleW failed; retrying next tick");
        }
        hook_reinstall_countdown.store(REINSTALL_RETRY_TICKS);
        hook_reinstall_requested.store(true);
        return;
    }
    keyboard_hook_handle.store(*installed);
    VLOG_INFO(HANDLER_TARGET, "[hook] keyboard hook reinstalled (was {})", handle_text(old));
}

void KeyboardHookHost::publish() {
    if (!engine_) return;
    if (auto notice = engine_->take_layer_notice()) hook_notices().post_layers(*notice);
    if (auto progress = engine_->take_progress()) [[unlikely]] {
        const auto timeout =
            std::chrono::duration_cast<std::chrono::milliseconds>(engine_->sequence_timeout());
        hook_notices().post_progress(
            *progress, velto_engine::socket_server::built_in_request::snapshot_foreground_geometry(
                           static_cast<std::uint64_t>(timeout.count())));
    }
}

void KeyboardHookHost::tick() {
    reinstall_check();
    if (!engine_) return;
    const ie::KeyOutput out = engine_->poll_timeouts(now());
    publish();
    // A deadline decides for the key that has been pending since it was pressed.
    if (out.kind != ie::OutputKind::Nothing) (void)carry_out(out, pending_pressed_with_);
}

void KeyboardHookHost::track_modifier_key(std::uint32_t code, bool down) noexcept {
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
    if (!session_reset_requested.exchange(false)) return;
    held_.clear();
    if (engine_) {
        const bool was_pending = engine_->sequence_pending();
        engine_->reset_runtime_state();
        if (was_pending) engine_->abort_sequence();
        publish();
    }
    VLOG_INFO(ENGINE_KEYBOARD_TARGET, "session reset: cleared hook-thread runtime state");
}

HookVerdict KeyboardHookHost::modifier_change(const KeyEvent& event, VirtualKey key) noexcept {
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
    if (change == Change::set) ModifierState.fetch_or(bit);
    if (change == Change::clear) ModifierState.fetch_and(static_cast<std::uint16_t>(~bit));

    // The reset comes first, so the modifier that ends it is not cleared away with the rest.
    take_session_reset();
    // Each event moves only its own key: one side's release leaves the other side held.
    if (change != Change::none)
        track_modifier_key(static_cast<std::uint32_t>(key), change == Change::set);
    if (change != Change::none && recording_key_sets()) recording::record_modifiers(held_.codes());
    if (engine_) {
        engine_->note_modifier_change(held_, now());
        publish();
    }
    if (change == Change::set) passed_modifiers.fetch_or(bit);
    if (change == Change::clear) passed_modifiers.fetch_and(static_cast<std::uint16_t>(~bit));
    return HookVerdict::pass;
}

HookVerdict KeyboardHookHost::key_event(std::uint32_t vk, VirtualKey key, bool down) noexcept {
    KeyRecord untracked;  // a virtual key beyond the table: no such key on Windows
    KeyRecord& record = vk < keys_.size() ? keys_[vk] : untracked;
    // A key whose press ran an action: its auto-repeats run nothing until its key-up.
    if (down && record.fate == KeyFate::kept_once) return HookVerdict::swallow;
    if (down && record.fate == KeyFate::unseen) record.pressed_with = passed_modifiers.load();
    const Route route = decide_key(key, down, record.pressed_with);
    // A key-up follows its key-down: an up whose down was kept from the system would be a stray
    // release, and an up kept from a key the system holds leaves that key stuck down. A key whose
    // down we never saw (held while the hook was not installed) is the system's: its up passes.
    // The engine's own decision for the up is carried out all the same.
    if (down) {
        switch (route) {
            case Route::pass:
                record.fate = KeyFate::system;
                return HookVerdict::pass;
            case Route::send_after: {
                // Keys sent from inside the hook reach the system after the event being
                // handled, so the real key would overtake them; it goes out behind them instead.
                const KeyStroke again{static_cast<std::uint16_t>(vk), false};
                send_inputs(std::span(&again, 1));
                record.fate = KeyFate::system;
                return HookVerdict::swallow;
            }
            case Route::swallow:
                // An auto-repeat kept back leaves a key the system holds held.
                if (record.fate != KeyFate::system) record.fate = KeyFate::kept;
                return HookVerdict::swallow;
            case Route::swallow_held:
                if (record.fate != KeyFate::system) record.fate = KeyFate::kept_once;
                return HookVerdict::swallow;
        }
    }
    const KeyFate was = std::exchange(record.fate, KeyFate::unseen);
    return was == KeyFate::kept || was == KeyFate::kept_once ? HookVerdict::swallow
                                                             : HookVerdict::pass;
}

KeyboardHookHost::Route KeyboardHookHost::decide_key(VirtualKey key, bool down,
                                                     std::uint16_t pressed_with) noexcept {
    if (!engine_) [[unlikely]] {
        // The start's keymap, or else the first good one a reload brought: a keymap that was
        // broken or missing at start counts once it is mended.
        auto keymap = ie::take_initial_keymap();
        if (!keymap) keymap = ie::take_reloaded_keymap();
        if (keymap) {
            VLOG_INFO(ENGINE_KEYBOARD_TARGET, "InputEngine initialised on Windows hook thread");
            engine_.emplace(*keymap);
            hook_notices().use_keymap(engine_->compiled_keymap());
        }
    }
    if (!engine_) return Route::pass;
    if (auto keymap = ie::take_reloaded_keymap()) {
        VLOG_INFO(ENGINE_KEYBOARD_TARGET, "Hot-reloading InputEngine config on Windows");
        const bool was_pending = engine_->sequence_pending();
        engine_->reload(*keymap);
        hook_notices().use_keymap(engine_->compiled_keymap());
        if (was_pending) engine_->abort_sequence();
    }
    engine_->set_hud_candidates(
        velto_engine::settings::SEQUENCE_TRACE_SHOW_MENU.load(std::memory_order_relaxed));
    const ie::TimePoint at = now();
    if (!down) {
        // The up's decision is its own key's tap: it sees what was held when the key went down.
        const ie::KeyOutput out = engine_->key_up(key, held_, at);
        publish();
        return carry_out(out, pressed_with).swallow ? Route::swallow : Route::pass;
    }
    const ie::DecisionList decisions = engine_->key_down(key, held_, at);
    publish();
    // The earlier decisions belong to the key that was pending before this one.
    bool sent_before = false;
    for (std::size_t i = 0; i + 1 < decisions.size(); ++i)
        sent_before |= carry_out(decisions[i], pending_pressed_with_).sent_keys;
    const ie::KeyOutput& own = decisions.own();
    // Its own decision sees the modifiers held now: an auto-repeat follows a modifier added
    // while the key is held.
    const Carried carried = carry_out(own, passed_modifiers.load());
    if (own.kind == ie::OutputKind::Swallow) pending_pressed_with_ = pressed_with;
    if (own.kind == ie::OutputKind::PassToOs && sent_before) return Route::send_after;
    if (carried.once) return Route::swallow_held;
    return carried.swallow ? Route::swallow : Route::pass;
}

HookVerdict KeyboardHookHost::keyboard_hook_proc(const KeyEvent& event) noexcept {
    if (event.extra_info == OWN_INPUT_MARKER) return HookVerdict::pass;
    if (keyboard_lock.held() && event.scan_code == LOCKED_SCAN_CODE) return HookVerdict::swallow;
    if (event.vk >= 65536) return HookVerdict::pass;
    const auto key = velto_lib::key::vk_to_key(static_cast<std::uint16_t>(event.vk));
    if (!key) return HookVerdict::pass;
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
            VLOG_WARN(ENGINE_KEYBOARD_TARGET, "convert_windows_kbd_event invalid event_code -> {}",
                      static_cast<std::uint32_t>(event.message));
            return HookVerdict::pass;
    }
    take_session_reset();
    if (recording_key_sets()) recording::record_key(*key, down, held_.codes());
    return key_event(event.vk, *key, down);
}

}  // namespace dravel_next::services
