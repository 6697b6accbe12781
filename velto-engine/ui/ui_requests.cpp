/*
 * Keeps requests for the UI program in a bounded queue and lets one task at a time deliver them in
 * order. `enqueue` adds an item and spawns `hand_over` when none runs; that task connects, takes
 * the front item, delivers it and either reports the outcome or puts the item back for another
 * session. The mutex guards the items and the flag that says the task runs, and it is released
 * before an await, a spawn or a report to a waiting sender.
 */
#include "velto-engine/ui/ui_requests.hpp"

#include <utility>
#include <vector>

#include "velto-engine/app/engine_runtime.hpp"
#include "velto-engine/ui/launcher.hpp"
#include "velto-lib/async/time.hpp"
#include "velto-lib/log/log.hpp"

namespace velto_engine::ui::ui_requests {

namespace {
constexpr std::string_view UI_REQUESTS_TARGET = "velto_engine::socket_server::built_in_request";
namespace ss = socket_server;
using velto_lib::Error;
using velto_lib::async::Task;

// Log lines are written outside the coroutine bodies: GCC 12 miscompiles format strings there.
void log_launch_failed(const Error& error) {
    VLOG_ERROR(UI_REQUESTS_TARGET, "window_activate.run_velto_if_not FAIL -> {}", error.message);
}
void log_queue_full(std::size_t capacity) {
    VLOG_ERROR(UI_REQUESTS_TARGET,
               "UI requests: {} are waiting for the UI program; further ones are dropped",
               capacity);
}
void log_given_up(const std::string& path, int attempts) {
    VLOG_ERROR(UI_REQUESTS_TARGET, "UI requests: {} was not written by {} session(s); dropped",
               path, attempts);
}
void log_retry(const std::string& path) {
    VLOG_WARN(UI_REQUESTS_TARGET, "UI requests: {} was not written; it waits for the next session",
              path);
}

// Items made by `post` carry no sender; the result of the send is ignored because nobody may be
// receiving any more.
void tell(const std::shared_ptr<velto_lib::async::OneshotSender<Delivery>>& done,
          Delivery outcome) {
    if (done) (void)done->send(std::move(outcome));
}
}  // namespace

UiRequestQueue::UiRequestQueue(Options options) : options_(std::move(options)) {}

Delivery UiRequestQueue::enqueue(std::string path, Json data, Done done) {
    bool start = false;
    {
        const std::lock_guard lock(mutex_);
        // Only waiting items are compared; one that `next` has already taken out no longer counts
        // as a duplicate.
        for (const Item& item : items_) {
            // A second click on the same window while the first waits opens it once.
            if (item.path == path && item.data == data) return {};
        }
        if (items_.size() >= CAPACITY) {
            const bool first = !std::exchange(overflow_logged_, true);
            if (first) log_queue_full(CAPACITY);
            return std::unexpected(Error(std::string(QUEUE_FULL)));
        }
        items_.push_back(Item{std::move(path), std::move(data), std::move(done), 0});
        // Set under the same lock as the push: `next` and `stop_if_empty` clear the flag only when
        // they see no items, so an item cannot be left without a task, and two tasks cannot run at
        // once.
        start = !std::exchange(handing_over_, true);
    }
    // Spawned after the lock is released, since a task that ran at once would need the same
    // non-recursive mutex.
    if (start) options_.spawn(hand_over());
    return {};
}

Task<Delivery> UiRequestQueue::send(std::string path, Json data) {
    auto [sender, receiver] = velto_lib::async::oneshot<Delivery>();
    auto done = std::make_shared<velto_lib::async::OneshotSender<Delivery>>(std::move(sender));
    // The only sender is moved in, so a merged request's sender dies in `enqueue` and the wait
    // below ends instead of hanging.
    if (auto queued = enqueue(std::move(path), std::move(data), std::move(done)); !queued)
        co_return queued;
    auto outcome = co_await receiver.recv();
    // A request merged into one already waiting has no sender left: it goes with that one.
    if (!outcome) co_return Delivery{};
    co_return std::move(*outcome);
}

Delivery UiRequestQueue::post(std::string path, Json data) {
    return enqueue(std::move(path), std::move(data), nullptr);
}

// Leaves out the item being delivered, which is no longer in the queue.
std::size_t UiRequestQueue::waiting() const {
    const std::lock_guard lock(mutex_);
    return items_.size();
}

bool UiRequestQueue::stop_if_empty() {
    const std::lock_guard lock(mutex_);
    if (!items_.empty()) return false;
    handing_over_ = false;
    return true;
}

std::optional<UiRequestQueue::Item> UiRequestQueue::next() {
    const std::lock_guard lock(mutex_);
    if (items_.empty()) {
        handing_over_ = false;
        return std::nullopt;
    }
    Item item = std::move(items_.front());
    items_.pop_front();
    // A retry put back in front can raise 64 items to 65; taking it leaves 64, still full, so the
    // flag stays set.
    if (items_.size() < CAPACITY) overflow_logged_ = false;
    return item;
}

// The items are swapped out first and told after unlocking, so a sender that resumes and queues
// again does not meet a held lock.
void UiRequestQueue::drop_all(const Error& error) {
    std::deque<Item> dropped;
    {
        const std::lock_guard lock(mutex_);
        dropped.swap(items_);
        overflow_logged_ = false;
    }
    log_launch_failed(error);
    for (Item& item : dropped) tell(item.done, std::unexpected(error));
}

Task<std::optional<ss::SessionId>> UiRequestQueue::current_session() {
    auto state = co_await options_.registry->state.read();
    const auto found = state->origin_sessions.find(ss::UI_ORIGIN);
    if (found == state->origin_sessions.end()) co_return std::nullopt;
    co_return found->second;
}

// Returns on any change, including to no session at all, which lets `connect` launch the program.
// With the defaults it looks every 50 ms for up to 10 s.
Task<void> UiRequestQueue::wait_for_other_session(std::optional<ss::SessionId> failed) {
    const auto end = std::chrono::steady_clock::now() + options_.session_change_wait;
    while (std::chrono::steady_clock::now() < end) {
        const auto now_serving = co_await current_session();
        if (now_serving != failed) co_return;
        co_await velto_lib::async::sleep_for(options_.retry_pause);
    }
}

Task<void> UiRequestQueue::hand_over() {
    for (;;) {
        auto connected = co_await options_.connect();
        if (!connected) {
            // Another caller of the launcher is starting the UI program: its session serves.
            if (connected.error().message == launcher::LAUNCHING_ELSEWHERE) {
                // No item has been taken yet, so this wait costs no request an attempt.
                co_await velto_lib::async::sleep_for(options_.retry_pause);
                continue;
            }
            drop_all(connected.error());
            // A request queued since `drop_all` found the flag set and spawned nothing, so this
            // task must serve it.
            if (stop_if_empty()) co_return;
            continue;  // requests made since: a launch of their own
        }
        auto item = next();
        if (!item) co_return;
        // Read before the delivery; read afterwards it could already name the replacement session.
        const auto session = co_await current_session();
        // Built before the await: GCC 12 destroys temporaries of an await expression twice.
        auto request = velto_lib::socket::new_request(velto_lib::socket::RequestMethod::put,
                                                      item->path, item->data);
        auto registry = options_.registry;
        std::string origin(ss::UI_ORIGIN);
        auto written = co_await ss::deliver_request_written(
            std::move(registry), std::move(origin), std::move(request), options_.write_wait);
        if (written) {
            tell(item->done, Delivery{});
            continue;
        }
        // Counts this failure first: the first and second put the item back, the third gives it
        // up.
        if (++item->attempts >= MAX_ATTEMPTS) {
            log_given_up(item->path, item->attempts);
            tell(item->done, std::move(written));
            continue;
        }
        // The session ended before writing it (the UI program died): the request goes first
        // to the next session, which the launcher starts once this one is gone.
        log_retry(item->path);
        {
            const std::lock_guard lock(mutex_);
            items_.push_front(std::move(*item));
        }
        // Without this wait `connect` could succeed on the same dying session and use up the
        // attempts at once.
        co_await wait_for_other_session(session);
    }
}

UiRequestQueue& ui_request_queue() {
    static UiRequestQueue queue(UiRequestQueue::Options{
        .registry = ss::session_registry(),
        .connect = [] { return launcher::ui_launcher().run_velto_if_not(); },
        .spawn =
            [](Task<void> task) {
                app::engine_runtime().spawn(UI_REQUESTS_TARGET, std::move(task));
            },
    });
    return queue;
}

}  // namespace velto_engine::ui::ui_requests
