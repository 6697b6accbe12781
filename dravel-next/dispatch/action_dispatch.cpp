/*
 * Runs keymap actions by trigger name. dispatch_action maps the name to an ActionKind and uses
 * that kind as an index into HANDLERS, whose order is checked at compile time. Handlers share one
 * signature, so key sending, window opening, slot actions and shell commands all fit in the same
 * table. An action_sequence calls dispatch_action again for each of its elements and stops at the
 * first error, which makes a handler's choice between error and success decide whether a sequence
 * continues.
 */
#include "dravel-next/dispatch/action_dispatch.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

#include "dravel-next/clipboard/clipboard_slot_actions.hpp"
#include "dravel-next/dispatch/action_platform.hpp"
#include "dravel-next/keyboard/keyboard_events_handler.hpp"
#include "dravel-next/keyboard/modifier_masks.hpp"
#include "dravel-next/shell/caps_lock_tap.hpp"
#include "dravel-next/window_slots/window_binding_actions.hpp"
#include "velto-engine/socket_server/request_handler/built_in_request/built_in_request.hpp"
#include "velto-lib/layer_schema/action.hpp"
#include "velto-lib/log/log.hpp"
#include "velto-lib/utils/user_program.hpp"

namespace dravel_next::services {
namespace {

constexpr const char* LOG_TARGET = "dravel_next::services::action_dispatch_win";

// Holds virtual keys already converted by parse_key_step, never the codes written in the keymap.
struct VirtualKeyStep {
    std::uint16_t vk = 0;
    std::vector<std::uint16_t> modifiers;
};

// A JSON integer that is not negative and fits a key code.
std::optional<std::uint32_t> key_code_of(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        // Checked before the cast: 4294967296 is refused here, where narrowing it would give 0.
        if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        return static_cast<std::uint32_t>(n);
    }
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        // A negative number must be refused before the cast, which would turn -1 into 4294967295.
        if (n < 0 || n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        return static_cast<std::uint32_t>(n);
    }
    return std::nullopt;
}

// [key code, [modifier codes...], ...]: the key must convert; modifiers that do not are left out.
std::optional<VirtualKeyStep> parse_key_step(const Json& value) {
    // The modifier list is required even when it is empty: [30, []] has the right shape for a lone
    // key, [30] has not. Elements after the second are ignored.
    if (!value.is_array() || value.size() < 2 || !value[1].is_array()) return std::nullopt;
    const auto code = key_code_of(value[0]);
    if (!code) return std::nullopt;
    const auto vk = key_code_to_vk(*code);
    if (!vk) return std::nullopt;
    VirtualKeyStep step{*vk, {}};
    for (const Json& m : value[1]) {
        const auto mc = key_code_of(m);
        if (!mc) continue;
        if (const auto mvk = key_code_to_vk(*mc)) step.modifiers.push_back(*mvk);
    }
    return step;
}

// The list is also empty when none of the given modifiers could be converted, and the key is then
// tapped alone.
void send_step(const VirtualKeyStep& step) {
    if (step.modifiers.empty())
        tap_vk(step.vk);
    else
        send_chord_multi(step.vk, step.modifiers);
}

// Parsing comes before the modifiers are released, so both error returns leave the keyboard state
// alone and need no restore.
ActionResult send_key(const std::vector<Json>& params) {
    if (params.empty()) return std::unexpected(ActionError::InvalidParams);
    const auto step = parse_key_step(params[0]);
    if (!step) return std::unexpected(ActionError::InvalidParams);
    release_and_store_modifiers_holding();
    send_step(*step);
    restore_modifiers_holding();
    return {};
}

ActionResult send_key_sequence(const std::vector<Json>& params) {
    if (params.empty() || !params[0].is_array()) return std::unexpected(ActionError::InvalidParams);
    // One release and restore pair encloses the whole sequence, and every way out after this call
    // has to restore. Elements are parsed as they are reached, so an invalid third step is found
    // only after the first two were sent. An empty array succeeds without sending a step.
    release_and_store_modifiers_holding();
    for (const Json& element : params[0]) {
        const auto step = parse_key_step(element);
        if (!step) {
            // Steps already sent stay sent; the user's modifiers come back all the same.
            restore_modifiers_holding();
            return std::unexpected(ActionError::InvalidParams);
        }
        send_step(*step);
    }
    restore_modifiers_holding();
    return {};
}

// Elements run strictly one after another, and an element may itself be an action_sequence. The
// shape of each element is checked only when its turn comes, so earlier actions are not undone by
// a later InvalidParams.
Task<ActionResult> action_sequence(std::vector<Json> params) {
    if (params.empty() || !params[0].is_array())
        co_return std::unexpected(ActionError::InvalidParams);
    for (const Json& element : params[0]) {
        if (!element.is_object()) co_return std::unexpected(ActionError::InvalidParams);
        const auto action = element.find("action");
        if (action == element.end() || !action->is_string())
            co_return std::unexpected(ActionError::InvalidParams);
        // Absent or non-array "params" leave this list empty; an action that needs parameters then
        // reports InvalidParams itself.
        std::vector<Json> nested;
        if (const auto p = element.find("params"); p != element.end() && p->is_array())
            nested.assign(p->begin(), p->end());
        auto result = co_await dispatch_action(action->get<std::string>(), std::move(nested));
        if (!result) co_return result;
    }
    co_return ActionResult{};
}

// A set override replaces the built-in window output. It is a borrowed pointer, so the opener must
// stay alive until the awaited call has finished. The acquire load pairs with a release store by
// whoever sets it.
Task<void> open_window(std::string label) {
    if (WindowOpener* opener = window_opener_override.load(std::memory_order_acquire))
        co_await (*opener)(std::move(label));
    else
        co_await velto_engine::socket_server::built_in_request::dispatch_window_output(
            std::move(label));
}

namespace ls = velto_lib::layer_schema;
using ls::ActionKind;

// One kind's handling, with the name it was asked by and its parameters.
using Handler = Task<ActionResult> (*)(std::string name, std::vector<Json> params);

// Layer actions are carried out by the engine on its layer stack; a noop does nothing.
Task<ActionResult> run_nothing(std::string, std::vector<Json>) {
    co_return ActionResult{};
}

// Two trigger names lead to this one kind, which is why handlers receive the name besides the
// parameters.
Task<ActionResult> run_send_keys(std::string name, std::vector<Json> params) {
    if (name == ls::SEND_KEY_SEQUENCE_TRIGGER) co_return send_key_sequence(params);
    co_return send_key(params);
}

Task<ActionResult> run_action_sequence(std::string, std::vector<Json> params) {
    co_return co_await action_sequence(std::move(params));
}

Task<ActionResult> run_toggle_caps_lock(std::string, std::vector<Json>) {
    shell::tap_caps_lock_released();
    co_return ActionResult{};
}

// The kind is a template argument because a table entry is a plain function pointer and cannot
// carry a window label. It also lets a kind without a window fail at compile time.
template <ActionKind Kind>
Task<ActionResult> run_open_window(std::string, std::vector<Json>) {
    static_assert(!ls::action_kind_row(Kind).window.empty());
    co_await open_window(std::string(ls::action_kind_row(Kind).window));
    co_return ActionResult{};
}

// The clipboard and window slot actions, which take the parameters alone.
template <Task<ActionResult> (*Run)(std::vector<Json>)>
Task<ActionResult> run_slot_action(std::string, std::vector<Json> params) {
    co_return co_await Run(std::move(params));
}

Task<ActionResult> run_hotstring(std::string, std::vector<Json>) {
    VLOG_WARN(LOG_TARGET, "hotstring action not yet implemented on Windows");
    co_return ActionResult{};
}

Task<ActionResult> run_placeholder(std::string name, std::vector<Json>) {
    VLOG_DEBUG(LOG_TARGET, "action {} is a Dev-only placeholder on Windows", name);
    co_return ActionResult{};
}

// A command that cannot be started comes back as an error and ends a surrounding action_sequence,
// unlike a failed clipboard action.
Task<ActionResult> run_shell_action(std::string, std::vector<Json> params) {
    if (params.empty() || !params[0].is_string())
        co_return std::unexpected(ActionError::InvalidParams);
    co_return run_shell_command(params[0].get<std::string>());
}

struct HandlerRow {
    ActionKind kind;
    Handler run;
};

// One handler per kind, in the order of ActionKind.
constexpr std::array<HandlerRow, ls::ACTION_KIND_COUNT> HANDLERS{{
    {ActionKind::send_keys, run_send_keys},
    {ActionKind::action_sequence, run_action_sequence},
    {ActionKind::toggle_caps_lock, run_toggle_caps_lock},
    {ActionKind::show_preferences, run_open_window<ActionKind::show_preferences>},
    {ActionKind::show_cheat_sheet, run_open_window<ActionKind::show_cheat_sheet>},
    {ActionKind::edit_keymap, run_open_window<ActionKind::edit_keymap>},
    {ActionKind::clipboard_copy, run_slot_action<actual_actions::clipboard_copy>},
    {ActionKind::clipboard_cut, run_slot_action<actual_actions::clipboard_cut>},
    {ActionKind::clipboard_paste, run_slot_action<actual_actions::clipboard_paste>},
    {ActionKind::clipboard_paste_plain,
     run_slot_action<actual_actions::clipboard_paste_plain_text>},
    {ActionKind::bind_window, run_slot_action<actual_actions::bind_window>},
    {ActionKind::activate_window, run_slot_action<actual_actions::activate_bound_window>},
    {ActionKind::hotstring, run_hotstring},
    {ActionKind::show_app_info, run_open_window<ActionKind::show_app_info>},
    {ActionKind::hidden_show_keyboard_map, run_placeholder},
    {ActionKind::layer_push, run_nothing},
    {ActionKind::layer_pop, run_nothing},
    {ActionKind::layer_toggle, run_nothing},
    {ActionKind::layer_swap, run_nothing},
    {ActionKind::shell_action, run_shell_action},
    {ActionKind::noop, run_nothing},
}};

// A row left out leaves a value-initialised row (kind 0) behind, out of order. (A handler's
// address is not compared with null here: with the sanitizers it is no constant.)
constexpr bool handlers_in_order() {
    for (std::size_t i = 0; i < HANDLERS.size(); ++i)
        if (static_cast<std::size_t>(HANDLERS[i].kind) != i) return false;
    return true;
}
// dispatch_action indexes the table without comparing kinds, so a misplaced row would silently run
// another action. With the copy and cut rows swapped, HANDLERS[6].kind would be 7 and the build
// stops here.
static_assert(handlers_in_order(),
              "HANDLERS holds one handler per kind, in the order of ActionKind");

// The kind the dispatcher is asked to run by `name`, a trigger name.
std::optional<ActionKind> kind_of_trigger(std::string_view name) noexcept {
    // A table row has room for one trigger name, so the sequence trigger, which also belongs to
    // send_keys, is matched separately.
    if (name == ls::SEND_KEY_SEQUENCE_TRIGGER) return ActionKind::send_keys;
    for (const ls::ActionKindRow& row : ls::ACTION_KINDS)
        if (row.trigger_name == name) return row.kind;
    return std::nullopt;
}

}  // namespace

// While this is null, windows open through dispatch_window_output.
std::atomic<WindowOpener*> window_opener_override{nullptr};

// Success means only that the process was started; the command's exit code is not looked at here.
// The verbatim form hands over the argument text as built, since cmd.exe parses its command line
// by its own quoting rules.
ActionResult run_shell_command(const std::string& command) {
    auto& processes = action_platform().desktop.processes;
    // By its full path: a cmd.exe planted on the search path must not run in its place.
    const auto cmd = velto_lib::utils::system_program(processes, "cmd.exe");
    if (!cmd) return std::unexpected(ActionError::InternalError);
    const auto started = velto_lib::utils::start_for_user(
        processes, *cmd, velto_os::cmd_run_arguments(command), velto_os::StdStreams::inherit,
        velto_os::ArgumentForm::verbatim);
    if (!started) return std::unexpected(ActionError::InternalError);
    return {};
}

// An unknown name is logged and counts as success, so it does not break off a sequence. The kind
// is looked up before the name is moved into the handler.
Task<ActionResult> dispatch_action(std::string name, std::vector<Json> params) {
    const auto kind = kind_of_trigger(name);
    if (!kind) {
        VLOG_WARN(LOG_TARGET, "action dispatch: unhandled action {}", name);
        co_return ActionResult{};
    }
    co_return co_await HANDLERS[static_cast<std::size_t>(*kind)].run(std::move(name),
                                                                     std::move(params));
}

}  // namespace dravel_next::services
