// runtime.hpp -- a multi-threaded async runtime (a thread pool running C++20 coroutines) and the
// task type every async service is written in. Any thread may spawn onto a Runtime.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <exception>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace velto_lib::async {

namespace asio = boost::asio;

// Every async operation of the engine is a Task; it runs when awaited or spawned.
template <typename T = void>
using Task = asio::awaitable<T>;
using Executor = asio::any_io_executor;

class Runtime {
  public:
    // `threads` 0 means one worker per hardware thread. Throws std::system_error when the
    // workers cannot be started.
    explicit Runtime(std::size_t threads = 0);
    // Stops the workers and joins them, then destroys the tasks still queued or suspended (on a
    // channel, oneshot, lock or select, also one shared with other runtimes, whose waiters stay).
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    [[nodiscard]] Executor executor() const;

    // Runs `task` on a strand of its own. What escapes it (a FatalError included) is logged at
    // ERROR under `target` (the task's namespace) and ends only this task; a cancelled task ends
    // quietly. Any thread, also one that runs no runtime.
    void spawn(std::string_view target, Task<void> task);

    // Runs `task` like `spawn`, but hands its result or exception to the returned future instead
    // of the log. For start-up code and tests that wait from outside the runtime.
    template <typename T>
    [[nodiscard]] std::future<T> spawn_future(Task<T> task);

    // Lets the workers finish what is queued, then stops them (no new work is taken).
    void stop();
    // Waits until every worker has returned. Not from a worker thread.
    void join();

  private:
    void spawn_quiet(Task<void> task);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Runs `task` on a strand of its own on `executor`'s pool, reporting what escapes it like
// Runtime::spawn. Given one of the strands that tasks run on, it takes the pool under it, so the
// task runs beside the caller, not after it. For services that were handed an executor.
void spawn(const Executor& executor, std::string_view target, Task<void> task);

// The pool under a task strand; any other executor as it is.
[[nodiscard]] Executor pool_of(const Executor& executor);

// Logs a task's escaped exception under `target`: ERROR for failures (FatalError included),
// DEBUG for a cancellation, which is a normal ending.
void report_task_failure(std::string_view target, std::exception_ptr failure);

// -- implementation ------------------------------------------------------------------------------

namespace detail {
template <typename T>
Task<void> fulfil(Task<T> task, std::shared_ptr<std::promise<T>> promise) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            promise->set_value();
        } else {
            promise->set_value(co_await std::move(task));
        }
    } catch (...) {
        promise->set_exception(std::current_exception());
    }
}
}  // namespace detail

template <typename T>
std::future<T> Runtime::spawn_future(Task<T> task) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    spawn_quiet(detail::fulfil(std::move(task), std::move(promise)));
    return future;
}

}  // namespace velto_lib::async
