// ui_requests.hpp -- the engine's requests for the UI program's windows and toasts, kept in order
// until a session of the UI program has written them. A request made while DravelUI is starting,
// or after its session ended, waits for the next session instead of being lost; one task hands
// them over one at a time, launching the UI program when none is connected, and each is written
// once. Tasks, except `post`, which returns at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "velto-engine/socket_server/send_request.hpp"
#include "velto-engine/socket_server/session_registry.hpp"
#include "velto-lib/async/oneshot.hpp"
#include "velto-lib/async/runtime.hpp"
#include "velto-lib/error/error.hpp"
#include "velto-lib/json/json.hpp"

namespace velto_engine::ui::ui_requests {

using socket_server::Delivery;
using velto_lib::json::Json;

// How many requests may wait; one more is refused with QUEUE_FULL, logged once until there is
// room again.
inline constexpr std::size_t CAPACITY = 64;
// A session has this long to write a request; one that does not (it ended) is not counted.
inline constexpr auto WRITE_WAIT = std::chrono::milliseconds(2000);
// How long a request waits for the session that failed to write it to be replaced (its
// heartbeat ends it), and how often that is looked at.
inline constexpr auto SESSION_CHANGE_WAIT = std::chrono::milliseconds(10000);
inline constexpr auto RETRY_PAUSE = std::chrono::milliseconds(50);
// The sessions a request is handed to before it is given up.
inline constexpr int MAX_ATTEMPTS = 3;

inline constexpr std::string_view QUEUE_FULL = "the UI program's request queue is full";

class UiRequestQueue {
  public:
    struct Options {
        std::shared_ptr<socket_server::SessionRegistry> registry;
        // Success once the UI program is connected (launched when needed), else why not.
        std::function<velto_lib::async::Task<std::expected<void, velto_lib::Error>>()> connect;
        // Where the task that hands the requests over runs.
        std::function<void(velto_lib::async::Task<void>)> spawn;
        std::chrono::milliseconds write_wait = WRITE_WAIT;
        std::chrono::milliseconds session_change_wait = SESSION_CHANGE_WAIT;
        std::chrono::milliseconds retry_pause = RETRY_PAUSE;
    };

    explicit UiRequestQueue(Options options);

    // PUT `path` with `data`, queued behind the requests already waiting; done once written, or
    // the reason it was dropped. The same request already waiting is not queued twice.
    velto_lib::async::Task<Delivery> send(std::string path, Json data);
    // The same without waiting: an error only when the queue is full.
    Delivery post(std::string path, Json data);

    [[nodiscard]] std::size_t waiting() const;

  private:
    using Done = std::shared_ptr<velto_lib::async::OneshotSender<Delivery>>;
    struct Item {
        std::string path;
        Json data;
        Done done;  // none: nobody waits for the outcome
        int attempts = 0;
    };

    Delivery enqueue(std::string path, Json data, Done done);
    velto_lib::async::Task<void> hand_over();
    // The next request, or none (the hand-over ends) when nothing waits.
    std::optional<Item> next();
    // True (the hand-over ends) when nothing waits.
    bool stop_if_empty();
    void drop_all(const velto_lib::Error& error);
    velto_lib::async::Task<std::optional<socket_server::SessionId>> current_session();
    velto_lib::async::Task<void> wait_for_other_session(
        std::optional<socket_server::SessionId> failed);

    Options options_;
    mutable std::mutex mutex_;
    std::deque<Item> items_;        // guarded by mutex_
    bool handing_over_ = false;     // guarded by mutex_: the hand-over task runs
    bool overflow_logged_ = false;  // guarded by mutex_
};

// The process's queue: the process's registry, the UI launcher, engine_runtime.
[[nodiscard]] UiRequestQueue& ui_request_queue();

}  // namespace velto_engine::ui::ui_requests
