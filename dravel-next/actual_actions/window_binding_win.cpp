/*
 * Binds windows to numbered slots and brings them back on request. bind_window stores the active
 * window in a slot; activate_bound_window then tries the cheapest way back first: toggle the
 * stored window, else take another window of the same process, else start the program and bind its
 * first window. The last two ways write the new window into the slot, so the next call finds it
 * directly. Slots, toasts, clock and sleep are reached through window_action_context(), which can
 * be overridden, while windows and processes come from the desktop of the action platform.
 * Failures are logged here in detail and reach the caller only as InvalidParams or InternalError.
 */
#include "dravel-next/actual_actions/window_binding_win.hpp"

#include <fmt/format.h>

#include <atomic>
#include <charconv>
#include <limits>
#include <utility>

#include "dravel-next/services/action_platform.hpp"
#include "velto-engine/app/app.hpp"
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

constexpr const char* LOG_TARGET = "dravel_next::actual_actions::window_binding_win";
constexpr const char* APPLICATION_TARGET = "dravel_next::structs::application";

// Waited once after the start, before the program is looked up by path. It does not count towards
// FIRST_WINDOW_LIMIT, whose clock starts later.
constexpr std::chrono::milliseconds PAUSE_AFTER_START{1000};
constexpr std::chrono::milliseconds FIRST_WINDOW_LIMIT{3000};
// Were lookups and sleeps exact, polls would fall at 0, 100, ... 3000 ms and the one at 3100 ms
// would be the first over the limit, so about 32 lookups at most.
constexpr std::chrono::milliseconds FIRST_WINDOW_POLL{100};
// Stands in the binding toast where the slot has no toggle key set.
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
    // Ids 12 and 40 give "[12, 40]", an empty list gives "[]".
    return fmt::format("[{}]", fmt::join(ids, ", "));
}

// Toast texts are built outside the coroutines: GCC 12 cannot keep an initializer list in a
// coroutine frame.
std::string launching_text(std::string_view app_name) {
    return velto_engine::i18n::fill_placeholders(velto_engine::i18n::text_of("launching_app"),
                                                 {{"app_name", app_name}});
}
std::string binding_text(std::string_view keyset, std::string_view app_name) {
    return velto_engine::i18n::fill_placeholders(velto_engine::i18n::text_of("binding_window"),
                                                 {{"keyset", keyset}, {"app_name", app_name}});
}
std::string unbound_text(const std::optional<BindingWindow>& entry) {
    // A slot without an entry and an entry without a binding key set get the same general text,
    // since there is no key to name. The entry test must come first because the second one
    // dereferences it.
    if (!entry || !entry->binding_keyset) return velto_engine::i18n::text_of("no_bound_window");
    return velto_engine::i18n::fill_placeholders(
        velto_engine::i18n::text_of("bind_window_first"),
        {{"keyset", velto_lib::key::key_set_label(*entry->binding_keyset)}});
}

std::string key_set_text(const std::optional<velto_lib::key::KeySet>& set) {
    return set ? velto_lib::key::key_set_label(*set) : std::string(NO_KEY_SET);
}

const velto_os::Desktop& desktop() {
    return services::action_platform().desktop;
}

// Exists, visible and an application window.
bool window_still_exists(std::uint64_t id) {
    // All three tests must hold. A window that still exists but is hidden counts as gone, which
    // sends activate_bound_window on to the process checks.
    const auto handle = static_cast<velto_os::WindowId>(id);
    return desktop().windows.is_window(handle) && desktop().windows.is_visible(handle) &&
           win_ops::is_application_window(id, desktop());
}

// Binds the first of `ids` to the slot after bringing it forward.
Task<void> rebind_first(const std::vector<std::uint64_t>& ids, const Application& app,
                        std::uint64_t slot) {
    // `ids` must not be empty; the caller tests that. Both reference parameters are read inside a
    // coroutine, so they have to outlive it, which holds because the caller awaits it at once and
    // keeps both in its own frame. The title is read afresh, while the application data is carried
    // over from the old binding.
    Window window{ids.front(), win_ops::window_title(ids.front(), desktop()), app};
    // Activation comes before saving because the save takes the window by move.
    win_ops::activate_window(window, desktop());
    co_await window_action_context().slots.save_binding_data(std::move(window), slot);
}

// The started process as the window helpers read a program.
std::expected<Application, std::string> started_application(velto_os::ProcessId pid) {
    auto& processes = desktop().processes;
    auto process = processes.open(pid, velto_os::ProcessAccess::query_and_read);
    if (!process) return std::unexpected(process.error().message);
    // The result is examined only after the handle has been closed, so a failed read gives the
    // handle back too.
    auto image = processes.module_file_name(*process);
    (void)processes.close(std::move(*process));
    if (!image) return std::unexpected(image.error().message);
    // The path is later compared and logged as text, so an image name that is not valid Unicode
    // ends in an error instead of an altered path.
    if (!image->valid_unicode)
        return std::unexpected(
            fmt::format("Failed to convert OsString to String: {:?}", image->text));
    // A missing description is no failure: the application then carries UNKNOWN_APP_NAME. The
    // bundle id is left empty here.
    auto name = app_ops::app_description_name(image->text, desktop());
    return Application{static_cast<std::int64_t>(pid), "", image->text,
                       name ? std::move(*name) : std::string(app_ops::UNKNOWN_APP_NAME)};
}

// Steps 5 to 8 of bringing a slot back: start the program for the user and bind its first window.
Task<ActionResult> launch_and_rebind(Application target, std::uint64_t slot) {
    WindowActionContext& context = window_action_context();
    co_await context.toasts.show(launching_text(target.name));
    // Never with the engine's elevated rights: the path came from a window the user bound.
    auto started = velto_lib::utils::start_for_user(desktop().processes, target.path, {},
                                                    velto_os::StdStreams::none);
    // Nothing has been written to the slot yet, so this and each later error return leaves the old
    // binding in place.
    if (!started) {
        VLOG_ERROR(APPLICATION_TARGET, "CreateProcessW fail: {}", started.error().message);
        VLOG_ERROR(LOG_TARGET, "activate_window launch app error -> {}", "CreateProcessW fail");
        co_return std::unexpected(ActionError::InternalError);
    }
    VLOG_DEBUG(APPLICATION_TARGET, "process_info -> UserStart {{ pid: {}, rights: {} }}",
               started->pid, velto_os::name(started->rights));
    VLOG_DEBUG(LOG_TARGET, "activate_window app launched -> {}", started->pid);
    // Asks the new process for its own image path; the search after the pause uses that path and
    // not target.path.
    auto launched = started_application(started->pid);
    if (!launched) {
        VLOG_ERROR(LOG_TARGET, "activate_window app launched but get app error -> {}",
                   launched.error());
        co_return std::unexpected(ActionError::InternalError);
    }
    VLOG_DEBUG(LOG_TARGET, "activate_window app launched 0 -> {}", debug(*launched));
    co_await context.sleep(PAUSE_AFTER_START);
    // Searches by path instead of keeping the started pid, because the process that ends up owning
    // the window may be another one. If pid 100 hands over to a running pid 200 with the same
    // image and exits, the search can still find 200.
    auto found = app_ops::find_processes_by_path(launched->path, desktop());
    if (!found) {
        VLOG_ERROR(LOG_TARGET, "get app from path error -> {}", found.error().message);
        co_return std::unexpected(ActionError::InternalError);
    }
    VLOG_DEBUG(LOG_TARGET, "activate_window app launched 1 -> {}", debug(*found));
    // Taken after the pause and the search, so the limit covers only the wait for a window.
    const auto start = context.clock.now();
    for (;;) {
        // The pid stays the one found above; the loop repeats the window lookup, not the process
        // search.
        const auto ids = win_ops::windows_of_process(found->pid, desktop());
        VLOG_DEBUG(LOG_TARGET, "activate_window app_running window_ids -> {}", debug(ids));
        if (!ids.empty()) {
            VLOG_DEBUG(LOG_TARGET, "activate_window app launched -> {}", ids.front());
            Window window{ids.front(), win_ops::window_title(ids.front(), desktop()), *found};
            win_ops::activate_window(window, desktop());
            // Logged before the save, which moves the window away.
            VLOG_DEBUG(LOG_TARGET, "activate_window rebinded a new window -> {}", debug(window));
            co_await context.slots.save_binding_data(std::move(window), slot);
            co_return ActionResult{};
        }
        VLOG_WARN(LOG_TARGET, "activate_window app launched but get window failed");
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(context.clock.now() - start);
        // Tested after the lookup, so at least one lookup takes place however late the loop
        // begins. Exactly 3000 ms still allows another round.
        if (elapsed > FIRST_WINDOW_LIMIT) {
            VLOG_ERROR(LOG_TARGET, "activate_window app launched but get window timeout, {}, {}",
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
    // Hands out a copy made while the table is locked. The caller can use it across later awaits
    // without holding the lock, but does not see changes made to the slot afterwards.
    Task<std::optional<BindingWindow>> entry(std::uint64_t binding_id) override {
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
    // Looks the service up on each call and ends the program if the engine has not created it, so
    // callers need no null check.
    static velto_engine::key_action::WindowBinding& service() {
        auto& binding = velto_engine::app::app_accessor().services.window_binding;
        if (!binding) velto_lib::fatal(velto_engine::app::APP_NOT_INITIALIZED);
        return *binding;
    }
};

}  // namespace

// Null selects the engine's own context. The pointer is not owned: whoever sets it must keep the
// object alive until no action uses it any more.
std::atomic<WindowActionContext*> window_action_context_override{nullptr};

WindowActionContext& window_action_context() {
    // Acquire pairs with a release store by the setter, so the fields of the context are visible
    // to the thread that reads the pointer.
    if (WindowActionContext* c = window_action_context_override.load(std::memory_order_acquire))
        return *c;
    // Created on the first call that finds no override. `engine` must be declared before
    // `process`, which refers to it, so that it is also destroyed after it.
    static EngineSlots engine;
    // The same object is passed twice because it serves as both slot store and toast output.
    static WindowActionContext process{
        engine, engine, velto_os::clock(),
        [](std::chrono::milliseconds d) { return velto_lib::async::sleep_for(d); }};
    return process;
}

// Reads the slot from the first parameter and ignores the others. 3 and "3" both give 3; -1, 3.0,
// "+3", "" and a missing parameter give nullopt, which both actions report as InvalidParams.
std::optional<std::uint64_t> binding_slot_of(const std::vector<Json>& params) {
    if (params.empty()) return std::nullopt;
    const Json& value = params[0];
    // Tested before the general integer case, which is true for unsigned values as well. Going
    // through int64_t would turn slots above 9223372036854775807 negative and reject them.
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (n < 0) return std::nullopt;
        return static_cast<std::uint64_t>(n);
    }
    if (!value.is_string()) return std::nullopt;
    const auto& text = value.get_ref<const std::string&>();
    // Only plain digits pass, so signs, blanks and "12a" are refused. Leading zeros are allowed:
    // "007" gives 7.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    std::uint64_t slot = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), slot);
    // With digits guaranteed, what is left to catch is overflow: "18446744073709551616" is one
    // more than a uint64_t holds and is refused rather than wrapped.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return slot;
}

Task<ActionResult> bind_window(std::vector<Json> params) {
    VLOG_DEBUG(LOG_TARGET, "bind_window ------------------> {}", Json(params).dump());
    const auto slot = binding_slot_of(params);
    if (!slot) co_return std::unexpected(ActionError::InvalidParams);
    // Read before the first await in this coroutine, so time spent on saving or on the toast
    // cannot change which window is bound.
    auto window = win_ops::get_active_window(desktop());
    if (!window) {
        VLOG_ERROR(LOG_TARGET, "bind_window get_active_window error -> {}", window.error().message);
        co_return std::unexpected(ActionError::InternalError);
    }
    VLOG_DEBUG(LOG_TARGET, "bind_window active_window -> {} {}", *slot, debug(*window));
    WindowActionContext& context = window_action_context();
    // Copied now because the window is moved into the store on the next step, while the toast
    // still needs the name.
    const std::string app_name = window->app.name;
    co_await context.slots.save_binding_data(std::move(*window), *slot);
    // The key set belongs to the slot and not to the window, so it is read back from the store
    // after the save. If no entry comes back, the toast shows "--".
    const auto entry = co_await context.slots.entry(*slot);
    const std::string keyset = key_set_text(entry ? entry->toggle_keyset : std::nullopt);
    co_await context.toasts.show_in_active_window(binding_text(keyset, app_name));
    co_return ActionResult{};
}

Task<ActionResult> activate_bound_window(std::vector<Json> params) {
    VLOG_DEBUG(LOG_TARGET, "activate_window ------------------> {}", Json(params).dump());
    const auto slot = binding_slot_of(params);
    if (!slot) co_return std::unexpected(ActionError::InvalidParams);
    WindowActionContext& context = window_action_context();
    const auto entry = co_await context.slots.entry(*slot);
    // An unbound slot is not an error: the user gets a toast saying so and the action succeeds.
    if (!entry || !entry->window) {
        VLOG_WARN(LOG_TARGET, "activate_window no binding window -> {}", debug(entry));
        co_await context.toasts.show(unbound_text(co_await context.slots.entry(*slot)));
        co_return ActionResult{};
    }
    // Refers into `entry`, which lives in the coroutine frame, so it stays valid across the awaits
    // below.
    const Window& bound = *entry->window;
    VLOG_DEBUG(LOG_TARGET, "activate_window binding_window -> {}", debug(bound));
    if (window_still_exists(bound.id)) {
        VLOG_DEBUG(LOG_TARGET, "activate_window window is exists -> {}", debug(bound));
        // This makes the action a toggle: the first call brings the window forward, and a second
        // one while it is active minimizes it. The slot is not rewritten in either case.
        if (win_ops::is_window_active(bound.id, desktop())) {
            VLOG_DEBUG(LOG_TARGET, "activate_window window is active -> {}", debug(bound));
            win_ops::minimize_window(bound, desktop());
        } else {
            VLOG_DEBUG(LOG_TARGET, "activate_window window is NOT active -> {}", debug(bound));
            win_ops::activate_window(bound, desktop());
        }
        co_return ActionResult{};
    }
    // The window is gone but its process may live on, for example after one of several documents
    // was closed. The first remaining window then takes over the slot.
    if (app_ops::is_process_alive(bound.app.pid, desktop())) {
        VLOG_DEBUG(LOG_TARGET, "activate_window app is running -> {}", debug(bound.app));
        const auto ids = win_ops::windows_of_process(bound.app.pid, desktop());
        VLOG_DEBUG(LOG_TARGET, "activate_window app window_ids -> {}", debug(ids));
        if (!ids.empty()) {
            VLOG_DEBUG(LOG_TARGET, "activate_window app has another window -> {}", ids.front());
            co_await rebind_first(ids, bound.app, *slot);
            co_return ActionResult{};
        }
        VLOG_WARN(LOG_TARGET, "activate_window app has no window, try to launch another app -> {}",
                  debug(bound.app));
    }
    VLOG_DEBUG(LOG_TARGET,
               "activate_window app is not running, try to find an app with the same path");
    // Starts as the stored application, so a failed search below still leaves a path and a name to
    // launch with.
    Application target = bound.app;
    // Either way the program is started next; a running process found here only replaces the
    // application data used for that.
    if (auto found = app_ops::find_processes_by_path(bound.app.path, desktop())) {
        VLOG_DEBUG(LOG_TARGET, "activate_window app with another pid is running -> {}",
                   debug(*found));
        target = std::move(*found);
    } else {
        VLOG_ERROR(LOG_TARGET, "activate_window app with the same path is not running -> {}, {}",
                   debug(bound.app), found.error().message);
    }
    // The target is passed by value, so the launch coroutine owns its data through all its waits.
    co_return co_await launch_and_rebind(std::move(target), *slot);
}

}  // namespace dravel_next::actual_actions
