/*
 * Plays a window host without a screen: calls change records in a table, and the thread inside run
 * works through a queue of functions. Most window calls go through with_window, which uses on_main
 * to run on the loop's thread and wait, then changes the record under mutex_. The mutex is not
 * recursive, so handlers, callbacks and posted work are called with it released. Creating a
 * window, reading state and setting up a test take the lock directly on the calling thread. An
 * exit is a stored code that the loop looks at once its queue is empty.
 */
#include "velto/vl_host/sim/sim_window_host.hpp"

#include <fmt/format.h>

#include "velto/vl_host/permissions.hpp"

namespace velto::vl_host::sim {

SimWindowHost::SimWindowHost() = default;
SimWindowHost::~SimWindowHost() = default;

void SimWindowHost::set_command_handler(CommandHandler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

int SimWindowHost::run(std::function<void()> setup, RunEventHandler on_event) {
    {
        // The thread and running_ are set before setup, so window calls made in setup run inline;
        // posted instead, they would wait for a loop that has not started.
        std::lock_guard lock(mutex_);
        main_thread_ = std::this_thread::get_id();
        running_ = true;
        on_event_ = on_event;
    }
    setup();
    on_event(RunEvent::ready, nullptr);
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            // Queued work goes before an exit: with two functions queued and an exit code stored,
            // both run before the handler is asked.
            wake_.wait(lock, [&] { return !queue_.empty() || exit_code_.has_value(); });
            if (queue_.empty()) {
                // Only an exit the program asked for reaches here; the handler lets it through.
                ExitRequest request{.code = exit_code_};
                // The handler may call back into the host, which locks mutex_, so the lock is
                // released around it.
                lock.unlock();
                on_event(RunEvent::exit_requested, &request);
                lock.lock();
                if (!request.prevent) {
                    // Set under the same lock that empties the queue, so a later post sees the end
                    // and returns false instead of queueing work that would not run.
                    ended_ = true;
                    running_ = false;
                    queue_.clear();
                    return request.code.value_or(0);
                }
                // A prevented exit is forgotten; with the code kept, the wait would end at once
                // and ask the handler again.
                exit_code_.reset();
                continue;
            }
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs unlocked, since posted work takes mutex_ itself and may post more.
        work();
    }
}

// Work is accepted before run starts too; it waits in the queue until setup and the ready event
// are done. Only a loop that has ended refuses it.
bool SimWindowHost::post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    queue_.push_back(std::move(work));
    wake_.notify_all();
    return true;
}

bool SimWindowHost::on_main_thread() const {
    std::lock_guard lock(mutex_);
    return running_ && std::this_thread::get_id() == main_thread_;
}

// Runs op at once on the loop's thread, where waiting for the queue would deadlock, and otherwise
// posts it and blocks until it has run. Before run starts no thread counts as the main one, so a
// call then blocks until another thread enters run. The caller must not hold mutex_.
HostResult SimWindowHost::on_main(std::function<HostResult()> op) {
    if (on_main_thread()) return op();
    // Shared because std::function needs a copyable callable and a promise can only be moved.
    auto promise = std::make_shared<std::promise<HostResult>>();
    auto future = promise->get_future();
    if (!post([promise, op = std::move(op)] { promise->set_value(op()); }))
        return std::unexpected(std::string("event loop is gone"));
    return future.get();
}

// Looks the label up when the operation runs, not when it was asked for, so a window closed
// meanwhile gives an error. f runs with mutex_ held and must not call host methods that lock it.
// It may capture the caller's locals by reference, because on_main returns only after it has
// finished.
template <typename F>
HostResult SimWindowHost::with_window(std::string_view label, F&& f) {
    return on_main([this, label = std::string(label), f = std::forward<F>(f)]() -> HostResult {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(label);
        if (it == windows_.end()) return std::unexpected(fmt::format("window {} is gone", label));
        return f(it->second);
    });
}

HostResult SimWindowHost::create_window(const WindowSpec& spec, const std::string& start_script,
                                        std::function<void()> on_destroyed) {
    auto made = make_window(spec, start_script, std::move(on_destroyed));
    // Told only after make_window has released mutex_, which post takes again.
    if (made && spec.visible && !spec.transparent) tell_drawn();
    return made;
}

HostResult SimWindowHost::make_window(const WindowSpec& spec, const std::string& start_script,
                                      std::function<void()> on_destroyed) {
    std::lock_guard lock(mutex_);
    // Checked before the label, so the failure is used up even by a call whose label is already
    // taken.
    if (fail_next_create_) {
        fail_next_create_ = false;
        return std::unexpected(std::string("the web view could not be created"));
    }
    if (windows_.contains(spec.label))
        return std::unexpected(fmt::format("a window labelled {} already exists", spec.label));
    SimWindow w;
    w.spec = spec;
    w.start_script = start_script;
    w.visible = spec.visible;
    // Has to agree with the test in create_window: a window marked drawn here is told there, and
    // show does not tell it again.
    w.drawn = spec.visible && !spec.transparent;
    w.focused = spec.visible && spec.focused && spec.focusable;
    w.topmost = spec.always_on_top;
    w.closable = spec.closable;
    w.minimizable = spec.minimizable;
    // The cast drops the fraction: a width of 333 at scale 1.5 is 499.5 and is stored as 499.
    w.physical_width = static_cast<std::int32_t>(spec.width * scale_);
    w.physical_height = static_cast<std::int32_t>(spec.height * scale_);
    windows_.emplace(spec.label, std::move(w));
    on_destroyed_[spec.label] = std::move(on_destroyed);
    created_.push_back(spec.label);
    return {};
}

bool SimWindowHost::has_window(std::string_view label) const {
    std::lock_guard lock(mutex_);
    return windows_.contains(label);
}

// A simulated page draws at once: a window asked for tells so the first time it shows.
HostResult SimWindowHost::show(std::string_view label) {
    bool first = false;
    auto shown = with_window(label, [&first](SimWindow& w) -> HostResult {
        w.visible = true;
        // True once at most for a window: the next line marks it drawn. A transparent one stays
        // undrawn and is not told, however often it shows.
        first = !w.drawn && !w.spec.transparent;
        w.drawn = w.drawn || first;
        return {};
    });
    if (first) tell_drawn();
    return shown;
}

// Posted even from the main thread, so the handler hears it after the current work. It is looked
// up when the work runs: a window created in setup is told after the ready event.
void SimWindowHost::tell_drawn() {
    (void)post([this] {
        if (RunEventHandler handler = run_event_handler()) handler(RunEvent::window_drawn, nullptr);
    });
}

RunEventHandler SimWindowHost::run_event_handler() const {
    std::lock_guard lock(mutex_);
    return on_event_;
}
// Leaves drawn as it is, so showing the window again does not tell the handler a second time.
HostResult SimWindowHost::hide(std::string_view label) {
    return with_window(label, [](SimWindow& w) -> HostResult {
        w.visible = false;
        w.focused = false;
        return {};
    });
}
// Restores a minimized window but does not show a hidden one. Other windows keep their focused
// flag.
HostResult SimWindowHost::set_focus(std::string_view label) {
    return with_window(label, [](SimWindow& w) -> HostResult {
        w.minimized = false;
        w.focused = true;
        return {};
    });
}
HostResult SimWindowHost::minimize(std::string_view label) {
    return with_window(label, [](SimWindow& w) -> HostResult {
        w.minimized = true;
        w.focused = false;
        return {};
    });
}
// Closing a label that is not open succeeds, unlike the calls made through with_window. No exit is
// requested when the last window goes; user_closed_last_window plays that part.
HostResult SimWindowHost::close(std::string_view label) {
    return on_main([this, label = std::string(label)]() -> HostResult {
        std::function<void()> destroyed;
        {
            std::lock_guard lock(mutex_);
            if (windows_.erase(label) == 0) return {};
            // Taken out of the table and called after the lock is released, so the callback can
            // use the host, even to create a window with the same label.
            destroyed = std::move(on_destroyed_[label]);
            on_destroyed_.erase(label);
        }
        if (destroyed) destroyed();
        return {};
    });
}
std::expected<bool, std::string> SimWindowHost::is_minimized(std::string_view label) {
    bool minimized = false;
    auto r = with_window(label, [&minimized](SimWindow& w) -> HostResult {
        minimized = w.minimized;
        return {};
    });
    if (!r) return std::unexpected(r.error());
    return minimized;
}
HostResult SimWindowHost::eval(std::string_view label, const std::string& script) {
    return with_window(label, [script](SimWindow& w) -> HostResult {
        w.scripts.push_back(script);
        return {};
    });
}
HostResult SimWindowHost::emit(std::string_view label, std::string_view event,
                               const Json& payload) {
    // Checked before the window is looked up, so a bad name is reported even when the window is
    // gone.
    if (!valid_event_name(event))
        return std::unexpected(fmt::format("invalid event name {:?}", std::string(event)));
    return with_window(label, [event = std::string(event), payload](SimWindow& w) -> HostResult {
        w.events.push_back({event, payload});
        return {};
    });
}
// Calls done once on each path, on the calling thread and before returning. The event is emitted
// only if the script was recorded; otherwise done gets the error from eval.
void SimWindowHost::eval_emit_reported(std::string_view label, const std::string& script,
                                       std::string_view event, const Json& payload,
                                       DeliveryReport done) {
    if (!valid_event_name(event)) {
        done(std::unexpected(fmt::format("invalid event name {:?}", std::string(event))));
        return;
    }
    HostResult result = eval(label, script);
    if (result) result = emit(label, event, payload);
    done(result);
}
// Raises the window without touching its focus. It does not mark the window drawn or tell the
// handler, as show does.
HostResult SimWindowHost::show_no_activate(std::string_view label) {
    return with_window(label, [](SimWindow& w) -> HostResult {
        w.visible = true;
        w.topmost = true;
        return {};
    });
}
HostResult SimWindowHost::hide_no_activate(std::string_view label) {
    return with_window(label, [](SimWindow& w) -> HostResult {
        w.visible = false;
        return {};
    });
}
std::expected<double, std::string> SimWindowHost::scale_factor(std::string_view label) {
    // has_window locks mutex_ itself, so it has to finish before the lock below is taken.
    if (!has_window(label)) return std::unexpected(fmt::format("window {} is gone", label));
    std::lock_guard lock(mutex_);
    return scale_;
}
// Takes pixels as they are, without applying the scale. Also serves set_size.
HostResult SimWindowHost::resize_no_activate(std::string_view label, std::int32_t width,
                                             std::int32_t height) {
    return with_window(label, [width, height](SimWindow& w) -> HostResult {
        w.physical_width = width;
        w.physical_height = height;
        return {};
    });
}
HostResult SimWindowHost::set_closable(std::string_view label, bool closable) {
    return with_window(label, [closable](SimWindow& w) -> HostResult {
        w.closable = closable;
        return {};
    });
}
HostResult SimWindowHost::set_minimizable(std::string_view label, bool minimizable) {
    return with_window(label, [minimizable](SimWindow& w) -> HostResult {
        w.minimizable = minimizable;
        return {};
    });
}
std::expected<PhysicalSize, std::string> SimWindowHost::inner_size(std::string_view label) {
    PhysicalSize size;
    auto r = with_window(label, [&size](SimWindow& w) -> HostResult {
        size = {w.physical_width, w.physical_height};
        return {};
    });
    if (!r) return std::unexpected(r.error());
    return size;
}
std::expected<PhysicalPoint, std::string> SimWindowHost::outer_position(std::string_view label) {
    PhysicalPoint at;
    auto r = with_window(label, [&at](SimWindow& w) -> HostResult {
        at = {w.physical_x, w.physical_y};
        return {};
    });
    if (!r) return std::unexpected(r.error());
    return at;
}
HostResult SimWindowHost::set_size(std::string_view label, std::int32_t width,
                                   std::int32_t height) {
    return resize_no_activate(label, width, height);
}
HostResult SimWindowHost::set_position(std::string_view label, std::int32_t x, std::int32_t y) {
    return with_window(label, [x, y](SimWindow& w) -> HostResult {
        w.physical_x = x;
        w.physical_y = y;
        return {};
    });
}
HostResult SimWindowHost::set_always_on_top(std::string_view label, bool on_top) {
    return with_window(label, [on_top](SimWindow& w) -> HostResult {
        w.topmost = on_top;
        return {};
    });
}
HostResult SimWindowHost::set_ignore_cursor_events(std::string_view label, bool ignore) {
    return with_window(label, [ignore](SimWindow& w) -> HostResult {
        w.ignores_cursor = ignore;
        return {};
    });
}
std::expected<std::optional<Monitor>, std::string> SimWindowHost::current_monitor(
    std::string_view label) {
    // Asked before locking, because outer_position takes mutex_ through with_window.
    auto at = outer_position(label);
    if (!at) return std::unexpected(at.error());
    std::lock_guard lock(mutex_);
    // The right and bottom edges are outside: a monitor at x 0 with width 1920 holds 0 to 1919,
    // and 1920 belongs to a neighbour starting there. A window on no monitor gets the first in the
    // list, and an empty list gives no monitor.
    for (const Monitor& m : monitors_)
        if (at->x >= m.position.x && at->x < m.position.x + m.size.width && at->y >= m.position.y &&
            at->y < m.position.y + m.size.height)
            return m;
    if (monitors_.empty()) return std::optional<Monitor>{};
    return monitors_.front();
}
std::expected<std::vector<Monitor>, std::string> SimWindowHost::available_monitors() {
    std::lock_guard lock(mutex_);
    return monitors_;
}
// Hides the records but keeps them, so has_window still finds them and no on_destroyed callback
// runs. It does not go through the loop and so also works once that has ended.
void SimWindowHost::cleanup_before_exit() {
    std::lock_guard lock(mutex_);
    for (auto& [label, w] : windows_) w.visible = false;
    cleaned_up_ = true;
}
// Only stores the code and wakes the loop, so it returns before the exit is decided. A second
// request made before the loop gets there replaces the first: 2 and then 3 asks the handler with
// 3.
bool SimWindowHost::request_exit(int code) {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    exit_code_ = code;
    wake_.notify_all();
    return true;
}

// The check and the handler run on the loop's thread, so waiting on the future from that thread
// would block the loop that has to fill it. The promise is shared with the reply, which may come
// after the posted work has returned. A reply must come only once, since a promise takes one
// value.
std::future<CommandResult> SimWindowHost::call_command(std::string label, std::string command,
                                                       Json args) {
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto future = promise->get_future();
    const bool posted = post([this, promise, label, command, args]() mutable {
        if (!command_allowed(label, command)) {
            promise->set_value(std::unexpected(refused_text(command)));
            return;
        }
        CommandHandler handler;
        {
            std::lock_guard lock(mutex_);
            // Copied so that it is called unlocked and can use the host; the handler in place when
            // the work runs is the one used.
            handler = handler_;
        }
        handler(CommandCall{label, command, std::move(args)},
                [promise](CommandResult r) { promise->set_value(std::move(r)); });
    });
    if (!posted) promise->set_value(std::unexpected(std::string("event loop is gone")));
    return future;
}

// Asks the handler first without a code. If that is not prevented, code 0 is stored and the loop
// asks once more with it before ending, so the handler hears two requests.
void SimWindowHost::user_closed_last_window() {
    (void)post([this] {
        const RunEventHandler handler = run_event_handler();
        ExitRequest request;
        handler(RunEvent::exit_requested, &request);
        if (!request.prevent) {
            std::lock_guard lock(mutex_);
            exit_code_ = 0;
            wake_.notify_all();
        }
    });
}

std::optional<SimWindow> SimWindowHost::window(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    return it->second;
}
std::vector<std::string> SimWindowHost::created() const {
    std::lock_guard lock(mutex_);
    return created_;
}
// Windows already created keep their pixel size; the new scale counts for later ones and for what
// scale_factor returns.
void SimWindowHost::set_scale_factor(double scale) {
    std::lock_guard lock(mutex_);
    scale_ = scale;
}
void SimWindowHost::set_monitors(std::vector<Monitor> monitors) {
    std::lock_guard lock(mutex_);
    monitors_ = std::move(monitors);
}
void SimWindowHost::fail_next_create() {
    std::lock_guard lock(mutex_);
    fail_next_create_ = true;
}
bool SimWindowHost::cleaned_up() const {
    std::lock_guard lock(mutex_);
    return cleaned_up_;
}

}  // namespace velto::vl_host::sim
