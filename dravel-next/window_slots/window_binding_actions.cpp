/*
 * Binds the active window to a numbered slot, and later brings that window forward or minimizes it
 * when it is already active. When the bound window cannot be used, activation tries the program's
 * other windows, then its hidden ones, and finally starts the program and polls for a window. Each
 * of these fallbacks saves the window it found to the slot, so the next activation begins there.
 * Handles and process ids can be reused, so they are checked against the program's path first.
 * Slots, toasts, clock and sleep come from a replaceable context, windows and processes from the
 * platform's desktop object.
 */
#include "dravel-next/window_slots/window_binding_actions.hpp"

#include <fmt/format.h>

#include <atomic>
#include <charconv>
#include <limits>
#include <utility>

#include "dravel-next/dispatch/action_platform.hpp"
#include "velto-engine/app/app.hpp"
#include "velto-engine/config/config_state.hpp"
#include "velto-engine/i18n/translation.hpp"
#include "velto-engine/key_action/window_binding.hpp"
#include "velto-engine/ui/toast.hpp"
#include "velto-lib/async/time.hpp"
#include "velto-lib/fatal/fatal.hpp"
#include "velto-lib/key/key_set.hpp"
#include "velto-lib/log/log.hpp"
#include "velto-lib/utils/user_program.hpp"
#include "velto-platform/application/app_description.hpp"
#include "velto-platform/application/application_ops.hpp"
#include "velto-platform/window/window_ops.hpp"
#include "velto-platform/window/window_title.hpp"

namespace dravel_next::actual_actions {
namespace {

namespace app_ops = velto_platform::application;
namespace win_ops = velto_platform::window;
using services::ActionError;
using velto_platform::application::Application;

constexpr const char* WINDOW_BINDING_ACTIONS_TARGET =
    "dravel_next::actual_actions::window_binding_win";
constexpr const char* APPLICATION_TARGET = "dravel_next::structs::application";

// Given to a started program before its process is looked up. The window limit below is counted
// after this pause, so a launch fails for want of a window only after about four seconds.
constexpr std::chrono::milliseconds PAUSE_AFTER_START{1000};
constexpr std::chrono::milliseconds FIRST_WINDOW_LIMIT{3000};
constexpr std::chrono::milliseconds FIRST_WINDOW_POLL{100};
// Takes the key's place in the toast when no enabled layer has a key that activates the slot.
constexpr std::string_view NO_KEY_SET = "--";

// -- debug forms of the logged values

std::string debug(const Application& app) {
    return fmt::format("Application {{ pid: {}, bundle_id: {:?}, path: {:?}, name: {:?} }}",
                       app.pid, app.bundle_id, app.path, app.name);
}
std::string debug(const Window& window) {
    return fmt::format("Window {{ id: {}, title: {:?}, app: {} }}", window.id, window.title,
                       debug(window.app));
}
std::string debug(const std::optional<velto_lib::key::KeySet>& set) {
    return set ? fmt::format("Some({})", velto_lib::key::serialize_key_set(*set).dump())
               : std::string("None");
}
std::string debug(const std::optional<BindingWindow>& entry) {
    if (!entry) return "None";
    return fmt::format(
        "Some(BindingWindow {{ binding_id: {}, window: {}, toggle_keyset: {}, binding_keyset: {} "
        "}})",
        entry->binding_id, entry->window ? "Some(" + debug(*entry->window) + ")" : "None",
        debug(entry->toggle_keyset), debug(entry->binding_keyset));
}
std::string debug(const std::vector<std::uint64_t>& ids) {
    return fmt::format("[{}]", fmt::join(ids, ", "));
}

namespace ls = velto_lib::layer_schema;

// Whether `action`, or an action of a sequence it holds, runs `Slot` for the window slot.
template <typename Slot>
bool runs_slot_action(const ls::ActionTagged& action, std::uint64_t slot) {
    if (const auto* sequence = std::get_if<ls::ActionTagged::ActionSequence>(&action.value)) {
        // Sequences may hold sequences, so the search goes down to any depth and stops at the
        // first match.
        for (const ls::ActionTagged& nested : sequence->actions)
            if (runs_slot_action<Slot>(nested, slot)) return true;
        return false;
    }
    const auto* slot_action = std::get_if<Slot>(&action.value);
    // The slot in the keymap goes through the same conversion as the action's own parameters, so
    // both are read by one rule. A slot that cannot be converted gives no value, which equals no
    // slot number.
    return slot_action != nullptr && binding_slot_of({Json(slot_action->slot)}) == slot;
}

template <typename Slot>
bool binding_runs(const ls::BindingKind& kind, std::uint64_t slot) {
    const auto runs = [slot](const ls::ActionTagged& a) { return runs_slot_action<Slot>(a, slot); };
    // The conditions of the clauses are not evaluated: a key counts when one of its clauses could
    // run the action, even if that clause does not apply at the moment.
    const auto runs_with_clauses = [&](const ls::ActionTagged& a, const ls::When& when) {
        if (runs(a)) return true;
        for (const auto& clause : ls::when_clauses(when))
            if (runs(clause.action)) return true;
        return false;
    };
    return std::visit(
        [&](const auto& b) {
            using B = std::decay_t<decltype(b)>;
            // Each kind keeps its actions in different members, so each is searched in its own
            // way. A kind not named here counts as running no slot action; a new kind that holds
            // actions needs a branch, or its keys will be missing from the toasts.
            if constexpr (std::is_same_v<B, ls::BindingKind::Action> ||
                          std::is_same_v<B, ls::BindingKind::Complex>)
                return runs_with_clauses(b.action, b.when);
            else if constexpr (std::is_same_v<B, ls::BindingKind::ModTap>)
                return runs(b.tap);
            else if constexpr (std::is_same_v<B, ls::BindingKind::TapHold>)
                return runs(b.tap) || runs(b.hold);
            else if constexpr (std::is_same_v<B, ls::BindingKind::LongPress>)
                return runs(b.short_) || runs(b.long_);
            else
                return false;
        },
        kind.value);
}

// A loaded binding key written back the way the user's keymap names it: the loader turned each
// custom modifier's alias into the modifier's own key ("dv-1" into "caps-1").
std::string as_written(const std::string& key, const ls::Config& keymap) {
    std::string out;
    std::size_t step_begin = 0;
    // Handles one space-separated step per pass. With "dv" as a custom modifier whose alias is
    // "caps", "ctrl-k dv-1" gives "ctrl-k" from the first step; the second begins at 7, adds the
    // space, and becomes "caps-1", so the result is "ctrl-k caps-1". The last step sets
    // `step_begin` to the size plus one, which ends the loop.
    while (step_begin <= key.size()) {
        // Without another space `find` returns `npos`, which the minimum cuts down to the end of
        // the key.
        const std::size_t step_end = std::min(key.find(' ', step_begin), key.size());
        const std::string_view step(key.data() + step_begin, step_end - step_begin);
        if (step_begin > 0) out.push_back(' ');
        const std::size_t last = step.rfind('-');
        std::size_t part_begin = 0;
        // Every part before the last hyphen is a modifier; the key itself stays as it is.
        while (last != std::string_view::npos && part_begin < last) {
            const std::size_t part_end = step.find('-', part_begin);
            const std::string part(step.substr(part_begin, part_end - part_begin));
            const auto custom = keymap.custom_modifiers.find(part);
            // A part that is not a custom modifier's key, such as an ordinary "ctrl", is copied
            // unchanged.
            out += custom != keymap.custom_modifiers.end() ? custom->second.alias : part;
            out.push_back('-');
            part_begin = part_end + 1;
        }
        out.append(step.substr(last == std::string_view::npos ? 0 : last + 1));
        step_begin = step_end + 1;
    }
    return out;
}

// The key of the user's keymap that runs `Slot` for the window slot: the first binding, in layer
// and binding order, of an enabled layer. None without one, or while no keymap is loaded.
template <typename Slot>
std::optional<std::string> keymap_key_for(std::uint64_t slot) {
    const auto keymap = velto_engine::config::loaded_config_snapshot();
    if (!keymap) return std::nullopt;
    for (const ls::Layer& layer : keymap->layers) {
        if (!layer.enabled) continue;
        for (const ls::Binding& binding : layer.bindings)
            if (binding_runs<Slot>(binding.kind, slot)) return as_written(binding.key, *keymap);
    }
    return std::nullopt;
}

// Toast texts are built outside the coroutines: GCC 12 cannot keep an initializer list in a
// coroutine frame. They name the keys as the user's keymap binds them.
std::string launching_text(std::string_view app_name) {
    return velto_engine::i18n::fill_placeholders(velto_engine::i18n::text_of("launching_app"),
                                                 {{"app_name", app_name}});
}
// Names the key that activates the slot, not the one just pressed to bind it: the toast tells the
// user how to get back to the window.
std::string binding_text(std::uint64_t slot, std::string_view app_name) {
    const auto key = keymap_key_for<ls::ActionTagged::ActivateWindow>(slot);
    return velto_engine::i18n::fill_placeholders(
        velto_engine::i18n::text_of("binding_window"),
        {{"keyset", key ? *key : std::string(NO_KEY_SET)}, {"app_name", app_name}});
}
// Names the key that binds the slot, since that is what the user has to press first. When the
// keymap has no such key, a text without a key is used instead of a placeholder.
std::string unbound_text(std::uint64_t slot) {
    const auto key = keymap_key_for<ls::ActionTagged::BindWindow>(slot);
    if (!key) return velto_engine::i18n::text_of("no_bound_window");
    return velto_engine::i18n::fill_placeholders(velto_engine::i18n::text_of("bind_window_first"),
                                                 {{"keyset", *key}});
}

const velto_os::Desktop& desktop() {
    return services::action_platform().desktop;
}

// Exists, visible and an application window.
bool window_still_exists(std::uint64_t id) {
    const auto handle = static_cast<velto_os::WindowId>(id);
    // The tests run from left to right and stop at the first failure, so visibility and kind are
    // asked only of a handle that names a window.
    return desktop().windows.is_window(handle) && desktop().windows.is_visible(handle) &&
           win_ops::is_application_window(id, desktop());
}

// Whether process `pid` still runs the program file `path`: a process id, like a window handle,
// is given to another program once its own has ended.
bool process_runs(std::int64_t pid, std::string_view path) {
    // The cast below keeps only 32 bits, so a larger number would name an unrelated process:
    // 4294968296 would become 1000. Zero and negative values name no program that could be bound.
    if (pid <= 0 || pid > static_cast<std::int64_t>(UINT32_MAX)) return false;
    auto& processes = desktop().processes;
    auto process = processes.open(static_cast<velto_os::ProcessId>(pid),
                                  velto_os::ProcessAccess::query_and_read);
    // A process that has ended and one that refuses to be opened look the same here: both count as
    // not running the program.
    if (!process) return false;
    const auto image = processes.module_file_name(*process);
    (void)processes.close(std::move(*process));
    // The comparison is exact, including case, so `path` must have the form in which the system
    // reports a module's file name.
    return image && image->valid_unicode && image->text == path;
}

// Whether the window handle still names a window of the bound program: after a restart, or once
// the window closed, the same number may be a window of any other program.
bool window_of_program(std::uint64_t id, const Application& app) {
    // Process id zero stands for a handle without an owner, as after the window was destroyed.
    const auto pid = desktop().windows.process_id(static_cast<velto_os::WindowId>(id));
    return pid != 0 && process_runs(pid, app.path);
}

// The process's windows that are hidden but would be application windows once shown, as a
// program keeps its window while it sits in the tray.
std::vector<std::uint64_t> hidden_windows_of_process(std::int64_t pid) {
    // Masking with these three bits and comparing with the minimize box alone tests two things at
    // once: the box must be present, and the pop-up and child bits must both be clear. A pop-up
    // with a minimize box keeps two bits after the mask and is left out.
    constexpr std::uint32_t kind_bits = velto_os::WINDOW_STYLE_POPUP |
                                        velto_os::WINDOW_STYLE_CHILD |
                                        velto_os::WINDOW_STYLE_MINIMIZEBOX;
    std::vector<std::uint64_t> ids;
    const auto& windows = desktop().windows;
    for (const velto_os::WindowId id : windows.top_level_windows()) {
        // Visible windows are skipped because the caller has already looked for usable ones among
        // them.
        if (static_cast<std::int64_t>(windows.process_id(id)) != pid || windows.is_visible(id))
            continue;
        // Programs keep many hidden helper windows; these have no caption text.
        if ((windows.style(id) & kind_bits) != velto_os::WINDOW_STYLE_MINIMIZEBOX ||
            windows.title(id).empty())
            continue;
        ids.push_back(static_cast<std::uint64_t>(id));
    }
    return ids;
}

// Shows a window the program hid (restoring activates it) and binds it to the slot.
Task<void> show_and_rebind(std::uint64_t id, const Application& app, std::uint64_t slot) {
    (void)desktop().windows.show(static_cast<velto_os::WindowId>(id),
                                 velto_os::ShowCommand::restore);
    // The saved record pairs the window with the process that owns it now, which need not be the
    // process that was bound before.
    Window window{id, win_ops::window_title(id, desktop()), app};
    win_ops::activate_window(window, desktop());
    // The record is moved into the slot, so this must stay after the activation that still reads
    // it.
    co_await window_action_context().slots.save_binding_data(std::move(window), slot);
}

// Binds the first of `ids` to the slot after bringing it forward.
Task<void> rebind_first(const std::vector<std::uint64_t>& ids, const Application& app,
                        std::uint64_t slot) {
    // `ids` must not be empty, since `front` of an empty vector is undefined; the caller checks
    // this.
    Window window{ids.front(), win_ops::window_title(ids.front(), desktop()), app};
    win_ops::activate_window(window, desktop());
    co_await window_action_context().slots.save_binding_data(std::move(window), slot);
}

// The started process as the window helpers read a program.
std::expected<Application, std::string> started_application(velto_os::ProcessId pid) {
    auto& processes = desktop().processes;
    auto process = processes.open(pid, velto_os::ProcessAccess::query_and_read);
    if (!process) return std::unexpected(process.error().message);
    // The handle is closed straight after the query and before the result is examined, so neither
    // error return below leaves it open.
    auto image = processes.module_file_name(*process);
    (void)processes.close(std::move(*process));
    if (!image) return std::unexpected(image.error().message);
    if (!image->valid_unicode)
        return std::unexpected(
            fmt::format("Failed to convert OsString to String: {:?}", image->text));
    auto name = app_ops::app_description_name(image->text, desktop());
    // A missing description is no failure: the program gets the general unknown name, and only its
    // path has to be readable.
    return Application{static_cast<std::int64_t>(pid), "", image->text,
                       name ? std::move(*name) : std::string(app_ops::UNKNOWN_APP_NAME)};
}

// Steps 5 to 8 of bringing a slot back: start the program for the user and bind its first window.
Task<ActionResult> launch_and_rebind(Application target, std::uint64_t slot) {
    WindowActionContext& context = window_action_context();
    // Shown before the start, so the user sees a reaction during the seconds that the launch and
    // the search for a window can take.
    co_await context.toasts.show(launching_text(target.name));
    // Never with the engine's elevated rights: the path came from a window the user bound.
    auto started = velto_lib::utils::start_for_user(desktop().processes, target.path, {},
                                                    velto_os::StdStreams::none);
    if (!started) {
        VLOG_ERROR(APPLICATION_TARGET, "CreateProcessW fail: {}", started.error().message);
        VLOG_ERROR(WINDOW_BINDING_ACTIONS_TARGET, "activate_window launch app error -> {}",
                   "CreateProcessW fail");
        co_return std::unexpected(ActionError::InternalError);
    }
    VLOG_DEBUG(APPLICATION_TARGET, "process_info -> UserStart {{ pid: {}, rights: {} }}",
               started->pid, velto_os::name(started->rights));
    VLOG_DEBUG(WINDOW_BINDING_ACTIONS_TARGET, "activate_window app launched -> {}", started->pid);
    // Read before the pause, while the new process is most likely still alive; its path is needed
    // for the search that follows.
    auto launched = started_application(started->pid);
    if (!launched) {
        VLOG_ERROR(WINDOW_BINDING_ACTIONS_TARGET,
                   "activate_window app launched but get app error -> {}", launched.error());
        co_return std::unexpected(ActionError::InternalError);
    }
    VLOG_DEBUG(WINDOW_BINDING_ACTIONS_TARGET, "activate_window app launched 0 -> {}",
               debug(*launched));
    co_await context.sleep(PAUSE_AFTER_START);
    // Searched by path and not by the started id, because a program may pass its work to another
    // process of the same file and end. The process found here stays fixed for the whole wait
    // below.
    auto found = app_ops::find_processes_by_path(launched->path, desktop());
    if (!found) {
        VLOG_ERROR(WINDOW_BINDING_ACTIONS_TARGET, "get app from path error -> {}",
                   found.error().message);
        co_return std::unexpected(ActionError::InternalError);
    }
    VLOG_DEBUG(WINDOW_BINDING_ACTIONS_TARGET, "activate_window app launched 1 -> {}",
               debug(*found));
    const auto start = context.clock.now();
    // If the looks themselves took no time, they would fall at 0, 100, 200 ms and so on. At 3000
    // ms the elapsed time is not yet greater than the limit, so one more look follows at 3100 ms,
    // and that one ends the wait.
    for (;;) {
        const auto ids = win_ops::windows_of_process(found->pid, desktop());
        VLOG_DEBUG(WINDOW_BINDING_ACTIONS_TARGET, "activate_window app_running window_ids -> {}",
                   debug(ids));
        // Tested before the time limit, so a window that appears just in time for the last look is
        // still bound.
        if (!ids.empty()) {
            VLOG_DEBUG(WINDOW_BINDING_ACTIONS_TARGET, "activate_window app launched -> {}",
                       ids.front());
            Window window{ids.front(), win_ops::window_title(ids.front(), desktop()), *found};
            win_ops::activate_window(window, desktop());
            // Logged before the save because the save takes the window's contents away.
            VLOG_DEBUG(WINDOW_BINDING_ACTIONS_TARGET, "activate_window rebinded a new window -> {}",
                       debug(window));
            co_await context.slots.save_binding_data(std::move(window), slot);
            co_return ActionResult{};
        }
        VLOG_WARN(WINDOW_BINDING_ACTIONS_TARGET,
                  "activate_window app launched but get window failed");
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(context.clock.now() - start);
        // The program is left running when the time is up; only the action fails, and the slot
        // keeps its former window.
        if (elapsed > FIRST_WINDOW_LIMIT) {
            VLOG_ERROR(WINDOW_BINDING_ACTIONS_TARGET,
                       "activate_window app launched but get window timeout, {}, {}",
                       fmt::format("{}ms", elapsed.count()),
                       fmt::format("{}ms", FIRST_WINDOW_LIMIT.count()));
            co_return std::unexpected(ActionError::InternalError);
        }
        co_await context.sleep(FIRST_WINDOW_POLL);
    }
}

// The engine's window-binding service and the registered toast placement. Using either before
// the engine start made them is a programming error of the start order.
class EngineSlots final : public WindowSlots, public SlotToasts {
  public:
    Task<std::optional<BindingWindow>> entry(std::uint64_t binding_id) override {
        // The table stays locked while the entry is looked up and copied. The caller gets its own
        // copy and can wait on other tasks without holding the table.
        auto table = co_await service().table().lock();
        const auto it = table->id_to_binding_window.find(binding_id);
        if (it == table->id_to_binding_window.end()) co_return std::nullopt;
        co_return it->second;
    }
    Task<void> save_binding_data(Window window, std::uint64_t binding_id) override {
        co_await service().save_binding_data(std::move(window), binding_id);
    }
    // A toast that could not be delivered is logged by the toast module; the action goes on.
    Task<void> show_in_active_window(std::string message) override {
        (void)co_await velto_engine::ui::toast::relative_shared().show_in_active_window(
            std::move(message), std::nullopt);
    }
    Task<void> show(std::string message) override {
        (void)co_await velto_engine::ui::toast::relative_shared().show(std::move(message),
                                                                       std::nullopt);
    }

  private:
    static velto_engine::key_action::WindowBinding& service() {
        auto& binding = velto_engine::app::app_accessor().services.window_binding;
        // Stops the process instead of returning an error, because no caller could go on without
        // the service.
        if (!binding) velto_lib::fatal(velto_engine::app::APP_NOT_INITIALIZED);
        return *binding;
    }
};

}  // namespace

// Null selects the process's own context. The pointer does not own its object, which must stay
// alive while an action still uses it.
std::atomic<WindowActionContext*> window_action_context_override{nullptr};

WindowActionContext& window_action_context() {
    // Read anew at each call, so a change reaches the next caller, while an action already running
    // keeps the reference it took. The acquire load pairs with a release store, which makes the
    // context's contents visible along with the pointer.
    if (WindowActionContext* c = window_action_context_override.load(std::memory_order_acquire))
        return *c;
    // Built on the first call that finds no override. One object serves as both slots and toasts,
    // and it must be declared before the context that refers to it.
    static EngineSlots engine;
    static WindowActionContext process{
        engine, engine, velto_os::clock(),
        [](std::chrono::milliseconds d) { return velto_lib::async::sleep_for(d); }};
    return process;
}

// Only the first parameter is read; later ones are ignored. A slot is a non-negative whole number
// or a string made of digits alone. Anything else gives no value, which the actions below report
// as invalid parameters.
std::optional<std::uint64_t> binding_slot_of(const std::vector<Json>& params) {
    if (params.empty()) return std::nullopt;
    const Json& value = params[0];
    // Must come before the signed case: the library's integer test also accepts unsigned numbers,
    // and a value above the signed maximum would come out negative there and be refused.
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (n < 0) return std::nullopt;
        return static_cast<std::uint64_t>(n);
    }
    // Turns away what is neither a whole number nor text, such as 3.0, true, null or a list.
    if (!value.is_string()) return std::nullopt;
    const auto& text = value.get_ref<const std::string&>();
    // Signs, spaces and trailing letters are refused: "-3", " 3" and "3a" give no slot, while
    // "007" passes and becomes 7.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    std::uint64_t slot = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), slot);
    // Digits alone can still be too large: "18446744073709551616" is one above the 64-bit maximum,
    // so the conversion reports an error and no slot is returned.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return slot;
}

Task<ActionResult> bind_window(std::vector<Json> params) {
    VLOG_DEBUG(WINDOW_BINDING_ACTIONS_TARGET, "bind_window ------------------> {}",
               Json(params).dump());
    const auto slot = binding_slot_of(params);
    if (!slot) co_return std::unexpected(ActionError::InvalidParams);
    auto window = win_ops::get_active_window(desktop());
    if (!window) {
        VLOG_ERROR(WINDOW_BINDING_ACTIONS_TARGET, "bind_window get_active_window error -> {}",
                   window.error().message);
        co_return std::unexpected(ActionError::InternalError);
    }
    VLOG_DEBUG(WINDOW_BINDING_ACTIONS_TARGET, "bind_window active_window -> {} {}", *slot,
               debug(*window));
    WindowActionContext& context = window_action_context();
    // Copied because the next statement moves the window away, and the toast still needs the name.
    const std::string app_name = window->app.name;
    // Saved before the toast, so the slot is already usable when the message appears.
    co_await context.slots.save_binding_data(std::move(*window), *slot);
    co_await context.toasts.show_in_active_window(binding_text(*slot, app_name));
    co_return ActionResult{};
}

Task<ActionResult> activate_bound_window(std::vector<Json> params) {
    VLOG_DEBUG(WINDOW_BINDING_ACTIONS_TARGET, "activate_window ------------------> {}",
               Json(params).dump());
    const auto slot = binding_slot_of(params);
    if (!slot) co_return std::unexpected(ActionError::InvalidParams);
    WindowActionContext& context = window_action_context();
    const auto entry = co_await context.slots.entry(*slot);
    // An entry can exist without a window, for instance when it holds only key sets, so both are
    // tested. An empty slot is answered with a hint and counts as success, not as an error.
    if (!entry || !entry->window) {
        VLOG_WARN(WINDOW_BINDING_ACTIONS_TARGET, "activate_window no binding window -> {}",
                  debug(entry));
        co_await context.toasts.show(unbound_text(*slot));
        co_return ActionResult{};
    }
    // Refers into `entry`, which lives in the coroutine's frame and therefore survives the
    // suspensions below.
    const Window& bound = *entry->window;
    VLOG_DEBUG(WINDOW_BINDING_ACTIONS_TARGET, "activate_window binding_window -> {}", debug(bound));
    // Checked before the handle is trusted at all: the window's present owner must run the bound
    // path. The answer is kept because the warning and the choice of a hidden window further down
    // depend on it too.
    const bool same_program = window_of_program(bound.id, bound.app);
    if (same_program && window_still_exists(bound.id)) {
        VLOG_DEBUG(WINDOW_BINDING_ACTIONS_TARGET, "activate_window window is exists -> {}",
                   debug(bound));
        // Makes the action a toggle: activating the slot of the window already in front minimizes
        // it, and the next activation brings it back.
        if (win_ops::is_window_active(bound.id, desktop())) {
            VLOG_DEBUG(WINDOW_BINDING_ACTIONS_TARGET, "activate_window window is active -> {}",
                       debug(bound));
            win_ops::minimize_window(bound, desktop());
        } else {
            VLOG_DEBUG(WINDOW_BINDING_ACTIONS_TARGET, "activate_window window is NOT active -> {}",
                       debug(bound));
            win_ops::activate_window(bound, desktop());
        }
        co_return ActionResult{};
    }
    // A closed window is an ordinary case and gets no warning; only a handle that now belongs to
    // something else does. Both continue with the search for the program.
    if (!same_program && desktop().windows.is_window(static_cast<velto_os::WindowId>(bound.id)))
        VLOG_WARN(WINDOW_BINDING_ACTIONS_TARGET,
                  "activate_window window {} now belongs to another program -> {}", bound.id,
                  debug(bound.app));
    // The bound program's process: the one bound while it still runs that program, else another
    // that runs it.
    std::optional<Application> running;
    if (process_runs(bound.app.pid, bound.app.path)) {
        VLOG_DEBUG(WINDOW_BINDING_ACTIONS_TARGET, "activate_window app is running -> {}",
                   debug(bound.app));
        running = bound.app;
    } else {
        VLOG_DEBUG(WINDOW_BINDING_ACTIONS_TARGET,
                   "activate_window app is not running, try to find an app with the same path");
        // Finding no process is not the end: `running` stays empty and the program is started
        // further down.
        if (auto found = app_ops::find_processes_by_path(bound.app.path, desktop())) {
            VLOG_DEBUG(WINDOW_BINDING_ACTIONS_TARGET,
                       "activate_window app with another pid is running -> {}", debug(*found));
            running = std::move(*found);
        } else {
            VLOG_ERROR(WINDOW_BINDING_ACTIONS_TARGET,
                       "activate_window app with the same path is not running -> {}, {}",
                       debug(bound.app), found.error().message);
        }
    }
    Application target = bound.app;
    if (running) {
        const auto ids = win_ops::windows_of_process(running->pid, desktop());
        VLOG_DEBUG(WINDOW_BINDING_ACTIONS_TARGET, "activate_window app window_ids -> {}",
                   debug(ids));
        // The first window listed takes over the slot, so a program with several windows may come
        // back with a different one from the one bound.
        if (!ids.empty()) {
            VLOG_DEBUG(WINDOW_BINDING_ACTIONS_TARGET,
                       "activate_window app has another window -> {}", ids.front());
            co_await rebind_first(ids, *running, *slot);
            co_return ActionResult{};
        }
        // Hidden to the tray: the bound window itself when it is still there, else one of the
        // process's hidden windows. Starting the program again would only make a second copy.
        const auto hidden = same_program && running->pid == bound.app.pid
                                ? std::vector<std::uint64_t>{bound.id}
                                : hidden_windows_of_process(running->pid);
        // If window 500 of process 40 was hidden to the tray, it still belongs to its program,
        // process 40 is the one running, and no usable window was listed, so 500 itself is shown
        // again. If 500 was destroyed, the list holds the hidden windows of the running process
        // that have a caption and a minimize box.
        if (!hidden.empty()) {
            VLOG_DEBUG(WINDOW_BINDING_ACTIONS_TARGET,
                       "activate_window app window is hidden, show it -> {}", hidden.front());
            co_await show_and_rebind(hidden.front(), *running, *slot);
            co_return ActionResult{};
        }
        VLOG_WARN(WINDOW_BINDING_ACTIONS_TARGET,
                  "activate_window app has no window, try to launch another app -> {}",
                  debug(*running));
        target = *running;
    }
    // The last resort, reached when no process runs the program or when the one found has neither
    // a usable nor a suitable hidden window.
    co_return co_await launch_and_rebind(std::move(target), *slot);
}

}  // namespace dravel_next::actual_actions
