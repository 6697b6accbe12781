/*
 * Simulates a desktop in memory: keyboard, hooks, timers, windows, monitors and system events. All
 * of that sits in one state object under one mutex, and the facility objects are thin locking
 * wrappers around it. A change queues key or system events and then calls `deliver`, which wakes
 * other threads and serves the caller's own queues. Handlers run with the mutex released, on the
 * thread that installed the newest hook or opened the observer. Timer ticks are handed out by
 * `run` and `pump`, not by `deliver`.
 */
#include "velto-platform/os/sim/sim_desktop.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <stdexcept>
#include <thread>

#include "velto-platform/os/windows_virtual_keys.hpp"

namespace velto_os::sim {
namespace {

namespace win_vk = velto_os::win_vk;

OsError invalid_window() {
    return OsError("Invalid window handle.", 1400);
}
OsError invalid_monitor() {
    return OsError("Invalid monitor handle.", 1461);
}

bool is_down_message(KeyMessage m) {
    return m == KeyMessage::key_down || m == KeyMessage::sys_key_down;
}
bool is_up_message(KeyMessage m) {
    return m == KeyMessage::key_up || m == KeyMessage::sys_key_up;
}

std::int64_t overlap(const ScreenRect& a, const ScreenRect& b) {
    const std::int64_t w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const std::int64_t h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

// Squared distance between the two rectangles' nearest edges.
std::int64_t distance(const ScreenRect& a, const ScreenRect& b) {
    // Each axis gives 0 where the rectangles overlap along it. With a.right 100, b.left 130 and
    // shared rows the result is 30 * 30 = 900. The square orders distances just as the root would.
    const std::int64_t dx = std::max<std::int64_t>({0, b.left - a.right, a.left - b.right});
    const std::int64_t dy = std::max<std::int64_t>({0, b.top - a.bottom, a.top - b.bottom});
    return dx * dx + dy * dy;
}

}  // namespace

// The methods here do not lock: the caller holds `mutex`. Those that take the lock as an argument
// may release it while handlers run, so pointers into the vectors must not be kept across `serve`
// or `deliver`.
struct SimDesktop::State {
    using TimePoint = std::chrono::steady_clock::time_point;

    struct Hook {
        HookHandle handle = 0;
        ThreadId thread = 0;
        KeyEventHandler* handler = nullptr;
    };
    // `due` is the next deadline and `pending` a tick that came due but has not been handed out.
    // As it is a flag and not a count, ticks that pile up become one.
    struct Timer {
        TimerId id = 0;
        ThreadId thread = 0;
        std::chrono::steady_clock::duration period{};
        TimePoint due{};
        bool pending = false;
    };
    // A thread has at most one observer. `window` is a made-up identifier stamped into the events
    // sent to it; it is not in the `windows` list.
    struct Observer {
        ThreadId thread = 0;
        WindowId window = 0;
        SystemEventHandler* handler = nullptr;
    };

    explicit State(ClockMode clock_mode) : mode(clock_mode) {}

    const ClockMode mode;
    mutable std::mutex mutex;  // guards every field below
    // Signalled on every change a loop or `wait_idle` may be waiting for.
    std::condition_variable changed;

    // The manual clock starts a day past its epoch, so the first events carry the time 86,400,000
    // ms and not 0, which `type` takes to mean "not set".
    TimePoint manual_now = TimePoint(std::chrono::hours(24));
    std::chrono::system_clock::time_point manual_wall =
        std::chrono::system_clock::time_point(std::chrono::seconds(1704067200));  // 2024-01-01

    std::map<std::thread::id, ThreadId> thread_ids;
    ThreadId next_thread_id = 0x100;
    std::set<ThreadId> serving;  // threads inside a pump or loop
    std::set<ThreadId> running;  // threads inside `run`
    // A posted quit stays here until that thread's `run` takes it, so one posted before `run`
    // starts still ends it. Several posts before then count as one.
    std::set<ThreadId> quit_posted;
    int in_flight = 0;  // items taken from a queue whose handler has not returned yet

    std::vector<Hook> hooks;  // oldest first; the newest is called first
    HookHandle next_hook = 0x5000;
    // One queue for the whole desktop. The thread of the newest hook takes events from it, and
    // calls every hook's handler itself.
    std::deque<KeyEvent> input;

    std::vector<Timer> timers;
    TimerId next_timer = 1;

    std::vector<Observer> observers;
    std::map<ThreadId, std::deque<SystemEvent>> events;
    WindowId next_observer_window = 0x7F0000;

    // The record is bounded so that the native program, which runs on this desktop for as long as
    // it lives, does not grow without end; tests read far fewer.
    static constexpr std::size_t SYSTEM_RECORD_LIMIT = 1 << 16;
    std::deque<SystemInput> system;
    std::array<bool, 256> down{};
    bool caps_lock = false;

    std::vector<SimWindow> windows;  // z-order, top first
    WindowId foreground = 0;
    WindowId next_window = 0x10010;
    bool refuse_foreground = false;

    std::vector<std::pair<MonitorId, MonitorInfo>> monitors;
    MonitorId next_monitor = 0x10001;

    // --- clock

    TimePoint now() const {
        return mode == ClockMode::manual ? manual_now : std::chrono::steady_clock::now();
    }
    std::chrono::system_clock::time_point wall() const {
        return mode == ClockMode::manual ? manual_wall : std::chrono::system_clock::now();
    }
    // The cast keeps the low 32 bits, so the value wraps to 0 after about 49.7 days, like the
    // system's own tick count.
    std::uint32_t tick_ms() const {
        return static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch())
                .count());
    }

    // Gives a thread its number at its first call, 0x100 and then upwards, and the same number
    // afterwards. It may insert, so the mutex is needed even where the caller just wants to look.
    ThreadId this_thread() {
        const auto [it, inserted] = thread_ids.try_emplace(std::this_thread::get_id(), 0);
        if (inserted) it->second = next_thread_id++;
        return it->second;
    }

    // Timers whose time came are marked; one tick per timer however late.
    void refresh_timers() {
        // Deadlines stay on the timer's original grid. With a period of 10 ms, due at 100 and now
        // at 135, `periods` is 35 / 10 + 1 = 4, so the next deadline is 140 and one tick is
        // pending. The period must not be 0 because of the division; `start_timer` keeps it at 10
        // ms or more.
        const TimePoint at = now();
        for (Timer& t : timers) {
            if (at < t.due) continue;
            t.pending = true;
            const auto periods = (at - t.due) / t.period + 1;
            t.due += t.period * periods;
        }
    }

    // --- keyboard

    bool key_is_down(std::uint16_t vk) const {
        // A modifier without a side counts as down when its own code or either sided code is down.
        // The sided codes themselves go through the default case, which also answers false for
        // codes past the table.
        const auto any = [this](std::initializer_list<std::uint16_t> vks) {
            return std::any_of(vks.begin(), vks.end(), [this](std::uint16_t v) { return down[v]; });
        };
        switch (vk) {
            case win_vk::shift:
                return any({win_vk::shift, win_vk::lshift, win_vk::rshift});
            case win_vk::control:
                return any({win_vk::control, win_vk::lcontrol, win_vk::rcontrol});
            case win_vk::menu:
                return any({win_vk::menu, win_vk::lmenu, win_vk::rmenu});
            default:
                return vk < down.size() && down[vk];
        }
    }

    // The event the system makes of a key going down or up, from the key state it holds now.
    KeyEvent make_event(std::uint16_t vk, bool up, std::uint32_t scan_code, std::uint32_t flags,
                        std::uintptr_t extra_info) const {
        // The key state is the one before this event. Alt going down therefore has to count
        // itself, and gives a system message with the Alt flag. Alt going up is still held in the
        // table, so it gives a system message too, but the flag is left out. With Control held as
        // well, the message is an ordinary one while the Alt flag stays; F10 gives a system
        // message in either case.
        const bool is_alt = vk == win_vk::menu || vk == win_vk::lmenu || vk == win_vk::rmenu;
        const bool alt = key_is_down(win_vk::menu) || (is_alt && !up);
        const bool sys = vk == win_vk::f10 || (alt && !key_is_down(win_vk::control));
        KeyEvent event;
        event.message = up ? (sys ? KeyMessage::sys_key_up : KeyMessage::key_up)
                           : (sys ? KeyMessage::sys_key_down : KeyMessage::key_down);
        event.vk = vk;
        event.scan_code = scan_code;
        event.flags =
            flags | (up ? KEY_FLAG_UP : 0) | (alt && !(is_alt && up) ? KEY_FLAG_ALTDOWN : 0);
        event.time = tick_ms();
        event.extra_info = extra_info;
        return event;
    }

    void record(const SystemInput& input) {
        if (system.size() == SYSTEM_RECORD_LIMIT) system.pop_front();
        system.push_back(input);
    }

    // The end of a key's way, after the hooks let it through or when there are none. Caps lock
    // flips on the first press only: a repeated down finds the key already down and changes
    // nothing. Codes past the table are recorded but have no state to change.
    void reach_system(const KeyEvent& event) {
        record(SystemInput{SystemInput::Kind::key, event});
        if (event.vk >= down.size()) return;
        if (is_down_message(event.message)) {
            if (event.vk == win_vk::capital && !down[event.vk]) caps_lock = !caps_lock;
            down[event.vk] = true;
        } else if (is_up_message(event.message)) {
            down[event.vk] = false;
        }
    }

    // Queues key events; without a hook they reach the system at once.
    void enqueue(std::span<const KeyEvent> batch) {
        if (hooks.empty()) {
            for (const KeyEvent& e : batch) reach_system(e);
            return;
        }
        // The events wait here until the thread of the newest hook serves them. A batch goes in as
        // one block under the lock, so keys from another thread cannot land in the middle of it.
        input.insert(input.end(), batch.begin(), batch.end());
    }

    // --- delivery

    bool has_work(ThreadId thread, bool takes_ticks) const {
        // Must agree with what `serve` takes. Pending ticks count just for callers that pass a
        // timer callback; a caller without one would be told of work it cannot do.
        if (!input.empty() && !hooks.empty() && hooks.back().thread == thread) return true;
        const auto ev = events.find(thread);
        if (ev != events.end() && !ev->second.empty()) return true;
        if (takes_ticks)
            for (const Timer& t : timers)
                if (t.thread == thread && t.pending) return true;
        return false;
    }

    // Serves `thread`'s queues until they are empty. Re-entered calls return at once: the outer
    // call picks up what the inner one queued.
    void serve(std::unique_lock<std::mutex>& lock, ThreadId thread,
               const std::function<void(TimerId)>* on_timer) {
        // The order is keys, then system events, then ticks. After each handler the loop starts
        // again at the top, so a tick waits until the keys and events queued in the meantime are
        // done. The `serving` entry also keeps a handler that sends keys or changes the foreground
        // from recursing into further handlers.
        if (!serving.insert(thread).second) return;
        for (;;) {
            // With the manual clock `advance` marks the timers; with the system clock nobody does,
            // so the time is looked at on each round.
            if (mode == ClockMode::system) refresh_timers();
            if (!input.empty() && !hooks.empty() && hooks.back().thread == thread) {
                const KeyEvent event = input.front();
                input.pop_front();
                // Newest first, as CallNextHookEx walks the chain.
                std::vector<KeyEventHandler*> chain;
                // The chain is copied under the lock because a handler may install or remove
                // hooks, which changes the vector while the chain is being walked.
                chain.reserve(hooks.size());
                for (auto it = hooks.rbegin(); it != hooks.rend(); ++it)
                    chain.push_back(it->handler);
                // Counted before the lock is released: the queue may already be empty while the
                // handler still runs, and `wait_idle` must not take that for idle.
                ++in_flight;
                // Handlers call back into the desktop, whose methods lock this same mutex, and it
                // is not recursive.
                lock.unlock();
                bool passed = true;
                for (KeyEventHandler* handler : chain) {
                    if (handler->on_key_event(event) == HookVerdict::swallow) {
                        passed = false;
                        break;
                    }
                }
                lock.lock();
                --in_flight;
                // The key state changes after the handlers, so a handler that asks about the key
                // still sees it as it was before the event. A swallowed key leaves neither a
                // record nor a state change.
                if (passed) reach_system(event);
                changed.notify_all();
                continue;
            }
            if (auto ev = events.find(thread); ev != events.end() && !ev->second.empty()) {
                const SystemEvent event = ev->second.front();
                ev->second.pop_front();
                // The observer is looked up by thread when the event is taken out, so an event
                // queued earlier goes to the handler set now.
                const auto observer =
                    std::find_if(observers.begin(), observers.end(),
                                 [thread](const Observer& o) { return o.thread == thread; });
                if (observer == observers.end()) continue;  // closed meanwhile
                SystemEventHandler* handler = observer->handler;
                ++in_flight;
                lock.unlock();
                handler->on_system_event(event);
                lock.lock();
                --in_flight;
                changed.notify_all();
                continue;
            }
            // Without a callback the ticks stay pending for a later `run` or `pump`.
            if (on_timer != nullptr && *on_timer) {
                const auto timer = std::find_if(
                    timers.begin(), timers.end(),
                    [thread](const Timer& t) { return t.thread == thread && t.pending; });
                if (timer != timers.end()) {
                    // Cleared before the callback, so that a tick coming due while it runs is
                    // kept. The identifier is copied because the callback may stop this timer, or
                    // start another, and either can leave the iterator dangling.
                    timer->pending = false;
                    const TimerId id = timer->id;
                    ++in_flight;
                    lock.unlock();
                    (*on_timer)(id);
                    lock.lock();
                    --in_flight;
                    changed.notify_all();
                    continue;
                }
            }
            break;
        }
        serving.erase(thread);
        changed.notify_all();
    }

    // After a change: wake the other threads and serve the caller's own queues when it is not
    // inside a handler already.
    void deliver(std::unique_lock<std::mutex>& lock) {
        // Called last, once a change is complete, since handlers may run before it returns. When
        // the caller's thread owns the newest hook or an observer, the effects are therefore
        // visible as soon as the changing call is back; for other threads this is just the
        // wake-up.
        changed.notify_all();
        const ThreadId self = this_thread();
        if (has_work(self, false)) serve(lock, self, nullptr);
    }

    // Only queues; the caller has to follow with `deliver`. A foreground change keeps the window
    // it is about, while other kinds get the receiving observer's own window.
    void post_to_observers(SystemEvent event) {
        for (const Observer& o : observers) {
            SystemEvent copy = event;
            if (copy.kind != SystemEventKind::foreground_changed) copy.window = o.window;
            events[o.thread].push_back(copy);
        }
    }

    // --- windows

    SimWindow* find_window(WindowId id) {
        const auto it = std::find_if(windows.begin(), windows.end(),
                                     [id](const SimWindow& w) { return w.id == id; });
        return it == windows.end() ? nullptr : &*it;
    }
    const SimWindow* find_window(WindowId id) const {
        return const_cast<State*>(this)->find_window(id);
    }

    void raise(WindowId id) {
        const auto it = std::find_if(windows.begin(), windows.end(),
                                     [id](const SimWindow& w) { return w.id == id; });
        // Moves the window to the front and keeps the others in order: raising C in A, B, C gives
        // C, A, B. Pointers from `find_window` then point at a slot that may hold another window.
        if (it != windows.end()) std::rotate(windows.begin(), it, it + 1);
    }

    // Raises the window even when it is already in the foreground, but queues an event just for a
    // real change. 0 means that no window has the foreground.
    void set_foreground(WindowId id) {
        if (id != 0) raise(id);
        if (foreground == id) return;
        foreground = id;
        post_to_observers(SystemEvent{SystemEventKind::foreground_changed, id, 0, 0, 0});
    }

    // The system activates the next window down the z-order when the foreground one goes away.
    void foreground_left(WindowId id) {
        if (foreground != id) return;
        // Hidden and minimized windows are passed over, and with none left the foreground becomes
        // 0. `set_foreground` reorders the vector being walked, so the loop must end right after
        // it.
        for (const SimWindow& w : windows) {
            if (w.id != id && (w.style & WINDOW_STYLE_VISIBLE) != 0 && !w.minimized) {
                set_foreground(w.id);
                return;
            }
        }
        set_foreground(0);
    }
};

// The facility objects: thin views onto the state.
class SimDesktop::Facilities {
  public:
    explicit Facilities(State& state)
        : clock(state),
          loop(state),
          hook(state),
          injector(state),
          windows(state),
          monitors(state),
          observer(state) {}

    class SimClock final : public Clock {
      public:
        explicit SimClock(State& s) : s_(s) {}
        [[nodiscard]] std::chrono::steady_clock::time_point now() const override {
            const std::lock_guard lock(s_.mutex);
            return s_.now();
        }
        [[nodiscard]] std::chrono::system_clock::time_point wall_now() const override {
            const std::lock_guard lock(s_.mutex);
            return s_.wall();
        }

      private:
        State& s_;
    };

    class SimLoop final : public MessageLoop {
      public:
        explicit SimLoop(State& s) : s_(s) {}
        [[nodiscard]] ThreadId current_thread() const override {
            const std::lock_guard lock(s_.mutex);
            return s_.this_thread();
        }
        [[nodiscard]] std::expected<TimerId, OsError> start_timer(
            std::chrono::milliseconds period) override {
            // Shared by the wrappers below: each locks once and then calls the state's unlocked
            // methods. Calling another wrapper with the lock held would deadlock.
            const std::lock_guard lock(s_.mutex);
            // SetTimer raises periods below USER_TIMER_MINIMUM to it.
            const auto effective = std::max(period, std::chrono::milliseconds(10));
            const TimerId id = s_.next_timer++;
            s_.timers.push_back({id, s_.this_thread(), effective, s_.now() + effective, false});
            s_.changed.notify_all();
            return id;
        }
        [[nodiscard]] std::expected<void, OsError> stop_timer(TimerId timer) override {
            const std::lock_guard lock(s_.mutex);
            const ThreadId self = s_.this_thread();
            // A timer can be stopped just by the thread that started it; from another thread it is
            // reported as unknown. A tick still pending goes away with it.
            const auto removed = std::erase_if(s_.timers, [&](const State::Timer& t) {
                return t.id == timer && t.thread == self;
            });
            if (removed == 0) return std::unexpected(OsError("Invalid timer id.", 1402));
            return {};
        }
        // Work already queued is served before a posted quit is looked at, so keys sent ahead of
        // the quit still reach their handlers. Being listed in `running` makes `wait_idle` wait
        // for this thread's pending ticks.
        void run(const std::function<void(TimerId)>& on_timer) override {
            std::unique_lock lock(s_.mutex);
            const ThreadId self = s_.this_thread();
            s_.running.insert(self);
            s_.changed.notify_all();
            for (;;) {
                s_.serve(lock, self, &on_timer);
                if (s_.quit_posted.erase(self) > 0) break;
                // Checked again at every wake-up. With the system clock a timer comes due without
                // anyone signalling, so the timers are refreshed here as well.
                const auto ready = [&] {
                    if (s_.mode == ClockMode::system) s_.refresh_timers();
                    return s_.has_work(self, true) || s_.quit_posted.contains(self);
                };
                if (s_.mode == ClockMode::manual) {
                    s_.changed.wait(lock, ready);
                } else {
                    // Sleeps until this thread's earliest deadline. Without a timer it stays at
                    // the maximum, and a signal has to end the wait.
                    auto next = State::TimePoint::max();
                    for (const State::Timer& t : s_.timers)
                        if (t.thread == self) next = std::min(next, t.due);
                    s_.changed.wait_until(lock, next, ready);
                }
            }
            s_.running.erase(self);
            s_.changed.notify_all();
        }
        bool post_quit(ThreadId thread) override {
            const std::lock_guard lock(s_.mutex);
            // The thread is not checked: a quit for one that is not in `run` is kept for its next
            // `run`, and the answer is true all the same.
            s_.quit_posted.insert(thread);
            s_.changed.notify_all();
            return true;
        }

      private:
        State& s_;
    };

    class SimHook final : public KeyboardHook {
      public:
        explicit SimHook(State& s) : s_(s) {}
        [[nodiscard]] std::expected<HookHandle, HookInstallError> install(
            KeyEventHandler& handler) override {
            const std::lock_guard lock(s_.mutex);
            const ThreadId self = s_.this_thread();
            // One handler per thread, as with the real hook procedure.
            for (State::Hook& h : s_.hooks)
                if (h.thread == self) h.handler = &handler;
            // A second install on a thread adds a hook with its own handle, and the earlier ones
            // now point to the new handler too. That handler is then called once per hook, and
            // each handle has to be uninstalled separately.
            const HookHandle handle = s_.next_hook++;
            s_.hooks.push_back({handle, self, &handler});
            return handle;
        }
        [[nodiscard]] std::expected<void, OsError> uninstall(HookHandle hook) override {
            std::unique_lock lock(s_.mutex);
            const auto removed =
                std::erase_if(s_.hooks, [hook](const State::Hook& h) { return h.handle == hook; });
            if (removed == 0) return std::unexpected(OsError("Invalid hook handle.", 1404));
            // Without a hook no thread would take these events from the queue, and the keys would
            // be lost to the key state and the record.
            if (s_.hooks.empty()) {
                // Queued events no hook will see reach the system as they are.
                while (!s_.input.empty()) {
                    s_.reach_system(s_.input.front());
                    s_.input.pop_front();
                }
            }
            // Needed with hooks left as well: the newest may now belong to another thread, which
            // has to wake up and take over the queue.
            s_.deliver(lock);
            return {};
        }

      private:
        State& s_;
    };

    class SimInjector final : public InputInjector {
      public:
        explicit SimInjector(State& s) : s_(s) {}
        std::uint32_t send_keys(std::span<const KeyStroke> keys, std::uintptr_t marker) override {
            if (keys.empty()) return 0;
            std::unique_lock lock(s_.mutex);
            // Messages follow the key state as the batch would leave it, so the state is
            // stepped through a copy while the batch is built.
            const auto saved = s_.down;
            std::vector<KeyEvent> batch;
            batch.reserve(keys.size());
            for (const KeyStroke& k : keys) {
                // For Alt down, Tab down, Tab up, Alt up, the Tab events become system messages
                // because the first stroke has already marked Alt as down. `marker` travels in
                // `extra_info`, where a hook can recognise the input.
                batch.push_back(s_.make_event(k.vk, k.key_up, 0, KEY_FLAG_INJECTED, marker));
                if (k.vk < s_.down.size()) s_.down[k.vk] = !k.key_up;
            }
            // The real state must change key by key as the events pass the hooks; one that is
            // swallowed must leave no trace. The lock is held throughout, so no other thread sees
            // the state in between.
            s_.down = saved;
            s_.enqueue(batch);
            s_.deliver(lock);
            return static_cast<std::uint32_t>(keys.size());
        }
        std::uint32_t send_empty_mouse_input() override {
            const std::lock_guard lock(s_.mutex);
            // Goes straight into the record: hooks see nothing of it and no key state changes.
            s_.record(SystemInput{SystemInput::Kind::mouse, {}});
            return 1;
        }

      private:
        State& s_;
    };

    class SimWindows final : public Windows {
      public:
        explicit SimWindows(State& s) : s_(s) {}
        [[nodiscard]] WindowId foreground_window() const override {
            const std::lock_guard lock(s_.mutex);
            return s_.foreground;
        }
        [[nodiscard]] std::vector<WindowId> top_level_windows() const override {
            const std::lock_guard lock(s_.mutex);
            std::vector<WindowId> ids;
            ids.reserve(s_.windows.size());
            for (const SimWindow& w : s_.windows) ids.push_back(w.id);
            return ids;
        }
        [[nodiscard]] bool is_window(WindowId window) const override {
            const std::lock_guard lock(s_.mutex);
            return s_.find_window(window) != nullptr;
        }
        [[nodiscard]] bool is_visible(WindowId window) const override {
            // No lock here, because `style` takes it. An unknown window has style 0 and so counts
            // as not visible.
            return (style(window) & WINDOW_STYLE_VISIBLE) != 0;
        }
        [[nodiscard]] bool is_minimized(WindowId window) const override {
            const std::lock_guard lock(s_.mutex);
            const SimWindow* w = s_.find_window(window);
            return w != nullptr && w->minimized;
        }
        [[nodiscard]] std::uint32_t style(WindowId window) const override {
            const std::lock_guard lock(s_.mutex);
            const SimWindow* w = s_.find_window(window);
            return w == nullptr ? 0 : w->style;
        }
        [[nodiscard]] std::string title(WindowId window) const override {
            const std::lock_guard lock(s_.mutex);
            const SimWindow* w = s_.find_window(window);
            return w == nullptr ? std::string() : w->title;
        }
        [[nodiscard]] std::uint32_t process_id(WindowId window) const override {
            const std::lock_guard lock(s_.mutex);
            const SimWindow* w = s_.find_window(window);
            return w == nullptr ? 0 : w->pid;
        }
        [[nodiscard]] std::expected<ScreenRect, OsError> rect(WindowId window) const override {
            const std::lock_guard lock(s_.mutex);
            const SimWindow* w = s_.find_window(window);
            if (w == nullptr) return std::unexpected(invalid_window());
            return w->rect;
        }
        bool show(WindowId window, ShowCommand command) override {
            std::unique_lock lock(s_.mutex);
            SimWindow* w = s_.find_window(window);
            if (w == nullptr) return false;
            // Read before the switch, since the result is the visibility before the call, as with
            // ShowWindow. Both commands make the window visible.
            const bool was_visible = (w->style & WINDOW_STYLE_VISIBLE) != 0;
            switch (command) {
                case ShowCommand::restore:
                    // The fields are written first: `set_foreground` reorders the vector, after
                    // which `w` may point at another window. Restoring takes the foreground even
                    // while `refuse_foreground` is set.
                    w->minimized = false;
                    w->style |= WINDOW_STYLE_VISIBLE;
                    s_.set_foreground(window);
                    break;
                case ShowCommand::minimize:
                    w->minimized = true;
                    w->style |= WINDOW_STYLE_VISIBLE;
                    s_.foreground_left(window);
                    break;
            }
            s_.deliver(lock);
            return was_visible;
        }
        // Changes the z-order and the visibility but not the foreground, so no event is queued and
        // there is nothing to deliver.
        bool bring_to_top(WindowId window) override {
            const std::lock_guard lock(s_.mutex);
            SimWindow* w = s_.find_window(window);
            if (w == nullptr) return false;
            w->style |= WINDOW_STYLE_VISIBLE;
            s_.raise(window);
            return true;
        }
        bool set_foreground(WindowId window) override {
            std::unique_lock lock(s_.mutex);
            if (s_.refuse_foreground || s_.find_window(window) == nullptr) return false;
            s_.set_foreground(window);
            s_.deliver(lock);
            return true;
        }

      private:
        State& s_;
    };

    class SimMonitors final : public Monitors {
      public:
        explicit SimMonitors(State& s) : s_(s) {}
        [[nodiscard]] MonitorId nearest_to_window(WindowId window) const override {
            const std::lock_guard lock(s_.mutex);
            const SimWindow* w = s_.find_window(window);
            // `max_element` on an empty list would return the end, which must not be dereferenced.
            if (w == nullptr || s_.monitors.empty()) return 0;
            const auto most = std::max_element(
                s_.monitors.begin(), s_.monitors.end(), [&](const auto& a, const auto& b) {
                    return overlap(a.second.monitor, w->rect) < overlap(b.second.monitor, w->rect);
                });
            // The largest shared area wins, and a tie goes to the monitor added first. For
            // monitors at columns 0..1920 and 1920..3840 and a window at 1800..2200, 100 high, the
            // areas are 12,000 and 28,000, so the second is chosen. A window off every monitor
            // falls through to the smallest distance.
            if (overlap(most->second.monitor, w->rect) > 0) return most->first;
            return std::min_element(s_.monitors.begin(), s_.monitors.end(),
                                    [&](const auto& a, const auto& b) {
                                        return distance(a.second.monitor, w->rect) <
                                               distance(b.second.monitor, w->rect);
                                    })
                ->first;
        }
        [[nodiscard]] std::expected<MonitorInfo, OsError> info(MonitorId monitor) const override {
            const std::lock_guard lock(s_.mutex);
            for (const auto& [id, info] : s_.monitors)
                if (id == monitor) return info;
            return std::unexpected(invalid_monitor());
        }

      private:
        State& s_;
    };

    class SimObserver final : public ObserverWindow {
      public:
        explicit SimObserver(State& s) : s_(s) {}
        [[nodiscard]] std::expected<void, OsError> open(SystemEventHandler& handler) override {
            const std::lock_guard lock(s_.mutex);
            const ThreadId self = s_.this_thread();
            for (State::Observer& o : s_.observers) {
                if (o.thread == self) {
                    // Opening again on the same thread swaps the handler and keeps the window
                    // identifier and the queued events.
                    o.handler = &handler;
                    return {};
                }
            }
            s_.observers.push_back({self, s_.next_observer_window, &handler});
            s_.next_observer_window += 2;
            return {};
        }
        void close() override {
            const std::lock_guard lock(s_.mutex);
            const ThreadId self = s_.this_thread();
            std::erase_if(s_.observers,
                          [self](const State::Observer& o) { return o.thread == self; });
            // Events left in the queue would keep `wait_idle` from succeeding until this thread
            // happened to serve again.
            s_.events.erase(self);
        }

      private:
        State& s_;
    };

    SimClock clock;
    SimLoop loop;
    SimHook hook;
    SimInjector injector;
    SimWindows windows;
    SimMonitors monitors;
    SimObserver observer;
};

// The facilities hold a reference to the state, so it has to exist first. The clipboard's callback
// holds `this`; closing the clipboard after a change thus sends the observers a clipboard event.
SimDesktop::SimDesktop(ClockMode mode)
    : state_(std::make_unique<State>(mode)),
      facilities_(std::make_unique<Facilities>(*state_)),
      clipboard_([this] { change_clipboard(); }) {}

// Defined here because the unique pointers need the complete `State` and `Facilities` to delete
// them.
SimDesktop::~SimDesktop() = default;

Clock& SimDesktop::clock() {
    return facilities_->clock;
}
MessageLoop& SimDesktop::message_loop() {
    return facilities_->loop;
}
KeyboardHook& SimDesktop::keyboard_hook() {
    return facilities_->hook;
}
InputInjector& SimDesktop::input_injector() {
    return facilities_->injector;
}
Windows& SimDesktop::windows() {
    return facilities_->windows;
}
Monitors& SimDesktop::monitors() {
    return facilities_->monitors;
}
ObserverWindow& SimDesktop::observer_window() {
    return facilities_->observer;
}
SimClipboard& SimDesktop::clipboard() {
    return clipboard_;
}
SimProcesses& SimDesktop::processes() {
    return processes_;
}
Desktop SimDesktop::desktop() {
    return Desktop{facilities_->windows, facilities_->monitors, processes_, facilities_->injector};
}

// Moves both clocks and marks due timers, but runs no callback itself: a thread in `run` wakes up
// and does so, otherwise `pump` has to follow. Advancing a 10 ms timer by 35 ms gives one tick,
// not three.
void SimDesktop::advance(std::chrono::steady_clock::duration by) {
    std::unique_lock lock(state_->mutex);
    if (state_->mode != ClockMode::manual)
        throw std::logic_error("SimDesktop::advance needs the manual clock");
    state_->manual_now += by;
    state_->manual_wall += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
    state_->refresh_timers();
    state_->changed.notify_all();
}

void SimDesktop::set_wall_time(std::chrono::system_clock::time_point at) {
    const std::lock_guard lock(state_->mutex);
    if (state_->mode != ClockMode::manual)
        throw std::logic_error("SimDesktop::set_wall_time needs the manual clock");
    // Timers run on the steady clock, so setting the wall time makes none of them due.
    state_->manual_wall = at;
}

void SimDesktop::key_down(std::uint16_t vk, std::uint32_t scan_code) {
    std::unique_lock lock(state_->mutex);
    // Built from the key state of this moment. Keys still queued for another thread have not
    // changed it yet, so a test that relies on a held modifier there calls `wait_idle` in between.
    const KeyEvent event = state_->make_event(vk, false, scan_code, 0, 0);
    state_->enqueue(std::span(&event, 1));
    state_->deliver(lock);
}

void SimDesktop::key_up(std::uint16_t vk, std::uint32_t scan_code) {
    std::unique_lock lock(state_->mutex);
    const KeyEvent event = state_->make_event(vk, true, scan_code, 0, 0);
    state_->enqueue(std::span(&event, 1));
    state_->deliver(lock);
}

void SimDesktop::tap(std::uint16_t vk) {
    key_down(vk);
    key_up(vk);
}

// Takes the event as given: message and flags are not derived from the key state, as they are in
// `key_down`. Just a time of 0 is filled in.
void SimDesktop::type(KeyEvent event) {
    std::unique_lock lock(state_->mutex);
    if (event.time == 0) event.time = state_->tick_ms();
    state_->enqueue(std::span(&event, 1));
    state_->deliver(lock);
}

// Handles what is queued and returns without waiting, and does not look at posted quits. Called
// from inside a handler it does nothing, as the thread is already being served.
void SimDesktop::pump(const std::function<void(TimerId)>& on_timer) {
    std::unique_lock lock(state_->mutex);
    state_->serve(lock, state_->this_thread(), &on_timer);
}

bool SimDesktop::wait_idle(std::chrono::milliseconds limit) {
    std::unique_lock lock(state_->mutex);
    // Ticks count only for threads inside `run`, since nobody else is sure to take them. From
    // inside a handler this runs into the limit and gives false, because the handler itself is in
    // flight.
    return state_->changed.wait_for(lock, limit, [this] {
        State& s = *state_;
        if (s.in_flight > 0 || (!s.input.empty() && !s.hooks.empty())) return false;
        for (const auto& [thread, queue] : s.events)
            if (!queue.empty()) return false;
        for (const State::Timer& t : s.timers)
            if (t.pending && s.running.contains(t.thread)) return false;
        return true;
    });
}

std::vector<SystemInput> SimDesktop::system_inputs() const {
    const std::lock_guard lock(state_->mutex);
    return {state_->system.begin(), state_->system.end()};
}

std::vector<KeyEvent> SimDesktop::system_keys() const {
    const std::lock_guard lock(state_->mutex);
    std::vector<KeyEvent> keys;
    for (const SystemInput& input : state_->system)
        if (input.kind == SystemInput::Kind::key) keys.push_back(input.key);
    return keys;
}

void SimDesktop::clear_system_inputs() {
    const std::lock_guard lock(state_->mutex);
    state_->system.clear();
}

bool SimDesktop::is_key_down(std::uint16_t vk) const {
    const std::lock_guard lock(state_->mutex);
    return state_->key_is_down(vk);
}

bool SimDesktop::caps_lock_on() const {
    const std::lock_guard lock(state_->mutex);
    return state_->caps_lock;
}

std::size_t SimDesktop::hook_count() const {
    const std::lock_guard lock(state_->mutex);
    return state_->hooks.size();
}

// Puts the window on top without giving it the foreground or sending an event. An existing window
// with the same identifier is replaced. Identifiers handed out go 0x10010, 0x10020 and so on.
WindowId SimDesktop::add_window(SimWindow window) {
    const std::lock_guard lock(state_->mutex);
    if (window.id == 0) {
        window.id = state_->next_window;
        state_->next_window += 0x10;
    }
    const WindowId id = window.id;
    std::erase_if(state_->windows, [id](const SimWindow& w) { return w.id == id; });
    state_->windows.insert(state_->windows.begin(), std::move(window));
    return id;
}

void SimDesktop::close_window(WindowId id) {
    std::unique_lock lock(state_->mutex);
    // The next window gets the foreground now, but its event is delivered after the erase, so a
    // handler no longer finds the closed window.
    state_->foreground_left(id);
    std::erase_if(state_->windows, [id](const SimWindow& w) { return w.id == id; });
    state_->deliver(lock);
}

void SimDesktop::set_title(WindowId id, std::string title) {
    const std::lock_guard lock(state_->mutex);
    if (SimWindow* w = state_->find_window(id)) w->title = std::move(title);
}

void SimDesktop::set_style(WindowId id, std::uint32_t style) {
    const std::lock_guard lock(state_->mutex);
    // Clearing the visible bit here does not pass the foreground on, unlike minimizing through
    // `show`.
    if (SimWindow* w = state_->find_window(id)) w->style = style;
}

void SimDesktop::set_rect(WindowId id, ScreenRect rect) {
    const std::lock_guard lock(state_->mutex);
    if (SimWindow* w = state_->find_window(id)) w->rect = rect;
}

std::optional<SimWindow> SimDesktop::window(WindowId id) const {
    const std::lock_guard lock(state_->mutex);
    const SimWindow* w = state_->find_window(id);
    if (w == nullptr) return std::nullopt;
    return *w;
}

void SimDesktop::focus(WindowId id) {
    std::unique_lock lock(state_->mutex);
    // Stands for the user's own switch, so `refuse_foreground` does not apply. 0 is allowed and
    // leaves no window in the foreground.
    if (id != 0 && state_->find_window(id) == nullptr) return;
    state_->set_foreground(id);
    state_->deliver(lock);
}

void SimDesktop::refuse_foreground(bool refuse) {
    const std::lock_guard lock(state_->mutex);
    state_->refuse_foreground = refuse;
}

void SimDesktop::exit_process(ProcessId pid) {
    processes_.remove_process(pid);
    std::unique_lock lock(state_->mutex);
    // Collected first, because `foreground_left` reorders the vector and the erase shortens it.
    // The foreground may pass through another window of the same process on the way, queuing an
    // event each time; handlers run after all of them are gone.
    std::vector<WindowId> owned;
    for (const SimWindow& w : state_->windows)
        if (w.pid == pid) owned.push_back(w.id);
    for (WindowId id : owned) {
        state_->foreground_left(id);
        std::erase_if(state_->windows, [id](const SimWindow& w) { return w.id == id; });
    }
    state_->deliver(lock);
}

MonitorId SimDesktop::add_monitor(MonitorInfo info) {
    const std::lock_guard lock(state_->mutex);
    const MonitorId id = state_->next_monitor;
    state_->next_monitor += 2;
    // The order of adding matters: the earlier monitor wins ties in `nearest_to_window`.
    state_->monitors.emplace_back(id, info);
    return id;
}

void SimDesktop::lock_session() {
    send_system_event({SystemEventKind::session, 0, MESSAGE_WTSSESSION_CHANGE, SESSION_LOCK, 0});
}

void SimDesktop::unlock_session() {
    send_system_event({SystemEventKind::session, 0, MESSAGE_WTSSESSION_CHANGE, SESSION_UNLOCK, 0});
}

void SimDesktop::resume(std::uintptr_t power_event) {
    send_system_event({SystemEventKind::power, 0, MESSAGE_POWERBROADCAST, power_event, 0});
}

void SimDesktop::change_theme() {
    send_system_event(
        {SystemEventKind::theme_changed, 0, MESSAGE_DWMCOLORIZATIONCOLORCHANGED, 0, 0});
}

void SimDesktop::change_clipboard() {
    send_system_event({SystemEventKind::clipboard_changed, 0, MESSAGE_DRAWCLIPBOARD, 0, 0});
}

// Without observers the event is dropped, not kept for a later one. An observer on the calling
// thread has handled it on return, unless the call came from inside a handler.
void SimDesktop::send_system_event(SystemEvent event) {
    std::unique_lock lock(state_->mutex);
    state_->post_to_observers(event);
    state_->deliver(lock);
}

std::size_t SimDesktop::observer_count() const {
    const std::lock_guard lock(state_->mutex);
    return state_->observers.size();
}

SimDesktop& shared_desktop() {
    // Created at the first call, which the language makes thread-safe for a local static. It runs
    // on the system clock, so `advance` and `set_wall_time` throw on it.
    static SimDesktop desktop(ClockMode::system);
    return desktop;
}

}  // namespace velto_os::sim
