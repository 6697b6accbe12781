/*
 * Runs actions by name as coroutines. dispatch_action compares the name against a fixed chain and
 * either does the work in place, as for keys and shell commands, or awaits a clipboard or window
 * task. action_sequence calls back into dispatch_action for its elements, so sequences can nest
 * and a failing step ends the run. The key senders lift the user's held modifiers before the first
 * step and must put them back on each way out.
 */
#include "dravel-next/services/action_dispatch_win.hpp"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

#include "dravel-next/actual_actions/clipboard_slot_actions.hpp"
#include "dravel-next/actual_actions/window_binding_actions.hpp"
#include "dravel-next/services/action_platform.hpp"
#include "dravel-next/services/keyboard_events_handler.hpp"
#include "dravel-next/services/modifier_masks.hpp"
#include "dravel-next/shell/caps_lock_tap.hpp"
#include "velto-engine/socket_server/request_handler/built_in_request/built_in_request.hpp"
#include "velto-lib/log/log.hpp"
#include "velto-lib/utils/user_program.hpp"

namespace dravel_next::services {
namespace {

constexpr const char* LOG_TARGET = "dravel_next::services::action_dispatch_win";

// Both fields hold Windows virtual keys, already converted from the JSON key codes. The modifiers
// keep their order from the JSON.
struct KeyStep {
    std::uint16_t vk = 0;
    std::vector<std::uint16_t> modifiers;
};

// A JSON integer that is not negative and fits a key code.
std::optional<std::uint32_t> key_code_of(const Json& value) {
    // Unsigned is tested first because is_number_integer is true for unsigned values as well, and
    // a very large one read as int64 could turn negative. 4294967295 is accepted here, 4294967296
    // is not.
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        return static_cast<std::uint32_t>(n);
    }
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (n < 0 || n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        return static_cast<std::uint32_t>(n);
    }
    return std::nullopt;
}

// [key code, [modifier codes...], ...]: the key must convert; modifiers that do not are left out.
std::optional<KeyStep> parse_key_step(const Json& value) {
    // The modifier array is required even when it is empty: [4, []] has the right shape, [4] does
    // not. Elements after the second are ignored.
    if (!value.is_array() || value.size() < 2 || !value[1].is_array()) return std::nullopt;
    const auto code = key_code_of(value[0]);
    if (!code) return std::nullopt;
    const auto vk = key_code_to_vk(*code);
    if (!vk) return std::nullopt;
    KeyStep step{*vk, {}};
    for (const Json& m : value[1]) {
        const auto mc = key_code_of(m);
        // With one of two modifiers dropped, the key goes out with the other; with both dropped,
        // send_step taps it plain.
        if (!mc) continue;
        if (const auto mvk = key_code_to_vk(*mc)) step.modifiers.push_back(*mvk);
    }
    return step;
}

void send_step(const KeyStep& step) {
    if (step.modifiers.empty())
        tap_vk(step.vk);
    else
        send_chord_multi(step.vk, step.modifiers);
}

ActionResult send_key(const std::vector<Json>& params) {
    if (params.empty()) return std::unexpected(ActionError::InvalidParams);
    // Parsed before the modifiers are touched, so bad parameters return without sending anything.
    const auto step = parse_key_step(params[0]);
    if (!step) return std::unexpected(ActionError::InvalidParams);
    // A modifier still held from the triggering shortcut would combine with the sent key, turning
    // a plain C into Ctrl+C, so the held ones are lifted first and restored right after the step.
    release_and_store_modifiers_holding();
    send_step(*step);
    restore_modifiers_holding();
    return {};
}

ActionResult send_key_sequence(const std::vector<Json>& params) {
    if (params.empty() || !params[0].is_array()) return std::unexpected(ActionError::InvalidParams);
    // The modifiers are lifted once for the whole list, not per step. An empty list sends no step
    // and succeeds.
    release_and_store_modifiers_holding();
    for (const Json& element : params[0]) {
        // Steps are parsed one at a time as they are sent, so an invalid third step is noticed
        // after two have gone out.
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

// The parameters are taken by value so that they live in the coroutine frame: the loop's element
// refers into them across the co_await.
Task<ActionResult> action_sequence(std::vector<Json> params) {
    if (params.empty() || !params[0].is_array())
        co_return std::unexpected(ActionError::InvalidParams);
    for (const Json& element : params[0]) {
        // Elements are checked when their turn comes, so the actions before a malformed one have
        // already run.
        if (!element.is_object()) co_return std::unexpected(ActionError::InvalidParams);
        const auto action = element.find("action");
        if (action == element.end() || !action->is_string())
            co_return std::unexpected(ActionError::InvalidParams);
        // Absent or non-array params become an empty list, and the action itself decides whether
        // that is acceptable.
        std::vector<Json> nested;
        if (const auto p = element.find("params"); p != element.end() && p->is_array())
            nested.assign(p->begin(), p->end());
        // Awaited before the next element is read, which keeps the actions in order. A name that
        // dispatch_action does not know still yields success and so does not stop the sequence.
        auto result = co_await dispatch_action(action->get<std::string>(), std::move(nested));
        if (!result) co_return result;
    }
    co_return ActionResult{};
}

// The window an action opens, by the action's name.
std::optional<std::string_view> window_of_action(std::string_view name) {
    if (name == "show_preferences") return "Preferences";
    if (name == "show_cheat_sheet") return "CheatSheet";
    if (name == "edit_keymap") return "EditKeymap";
    if (name == "show_app_info") return "AppInfo";
    return std::nullopt;
}

Task<void> open_window(std::string label) {
    // The pointer is loaded once and used by the awaited call, so the opener it names must outlive
    // that await. Null selects the built-in window request.
    if (WindowOpener* opener = window_opener_override.load(std::memory_order_acquire))
        co_await (*opener)(std::move(label));
    else
        co_await velto_engine::socket_server::built_in_request::dispatch_window_output(
            std::move(label));
}

bool is_layer_action(const std::string& name) {
    return name == "LayerPush" || name == "LayerPop" || name == "LayerToggle" ||
           name == "LayerSwap";
}

}  // namespace

std::atomic<WindowOpener*> window_opener_override{nullptr};

// The result tells whether the start call succeeded; the command's own exit code is not read. A
// cmd.exe that cannot be found and a failed start both come back as InternalError.
ActionResult run_shell_command(const std::string& command) {
    auto& processes = action_platform().desktop.processes;
    // By its full path: a cmd.exe planted on the search path must not run in its place.
    const auto cmd = velto_lib::utils::system_program(processes, "cmd.exe");
    if (!cmd) return std::unexpected(ActionError::InternalError);
    // cmd.exe reads its command line by its own quoting rules, so the arguments are passed on
    // verbatim rather than quoted again.
    const auto started = velto_lib::utils::start_for_user(
        processes, *cmd, velto_os::cmd_run_arguments(command), velto_os::StdStreams::inherit,
        velto_os::ArgumentForm::verbatim);
    if (!started) return std::unexpected(ActionError::InternalError);
    return {};
}

Task<ActionResult> dispatch_action(std::string name, std::vector<Json> params) {
    // Layer actions count as a success with no work done here, so they do not break a sequence
    // that contains them.
    if (name == "Noop" || is_layer_action(name)) co_return ActionResult{};
    if (name == "send_key") co_return send_key(params);
    if (name == "send_key_sequence") co_return send_key_sequence(params);
    if (name == "toggle_caps_lock") {
        shell::tap_caps_lock_released();
        co_return ActionResult{};
    }
    if (name == "ShellAction") {
        if (params.empty() || !params[0].is_string())
            co_return std::unexpected(ActionError::InvalidParams);
        co_return run_shell_command(params[0].get<std::string>());
    }
    if (name == "ActionSequence") co_return co_await action_sequence(std::move(params));
    if (name == "clipboard_copy")
        co_return co_await actual_actions::clipboard_copy(std::move(params));
    if (name == "clipboard_cut")
        co_return co_await actual_actions::clipboard_cut(std::move(params));
    if (name == "clipboard_paste")
        co_return co_await actual_actions::clipboard_paste(std::move(params));
    if (name == "clipboard_paste_plain")
        co_return co_await actual_actions::clipboard_paste_plain_text(std::move(params));
    if (name == "bind_window") co_return co_await actual_actions::bind_window(std::move(params));
    if (name == "activate_window")
        co_return co_await actual_actions::activate_bound_window(std::move(params));
    // The window task returns no result, so this branch reports success once the await is done.
    if (const auto window = window_of_action(name)) {
        co_await open_window(std::string(*window));
        co_return ActionResult{};
    }
    if (name == "hotstring") {
        VLOG_WARN(LOG_TARGET, "hotstring action not yet implemented on Windows");
        co_return ActionResult{};
    }
    if (name == "hidden_show_keyboard_map") {
        VLOG_DEBUG(LOG_TARGET, "action {} is a Dev-only placeholder on Windows", name);
        co_return ActionResult{};
    }
    // An unknown name is logged yet reported as success, so a caller cannot tell it from a handled
    // action by the result.
    VLOG_WARN(LOG_TARGET, "action dispatch: unhandled action {}", name);
    co_return ActionResult{};
}

}  // namespace dravel_next::services
