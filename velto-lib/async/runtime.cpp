#include "velto-lib/async/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <thread>

#include "velto-lib/async/detail/wait_queue.hpp"
#include "velto-lib/fatal/fatal.hpp"
#include "velto-lib/log/log.hpp"

namespace velto_lib::async {

struct Runtime::Impl {
    explicit Impl(std::size_t threads) : pool(threads) {}
    asio::thread_pool pool;
};

namespace {
std::size_t worker_count(std::size_t requested) {
    if (requested != 0) return requested;
    return std::max<std::size_t>(1, std::thread::hardware_concurrency());
}
}  // namespace

Runtime::Runtime(std::size_t threads) : impl_(std::make_unique<Impl>(worker_count(threads))) {}

Runtime::~Runtime() {
    impl_->pool.stop();
    impl_->pool.join();
    // Before the pool is shut down, while its strands still queue what is posted to them: a
    // shut-down strand destroys a posted handler inline, so a waiter woken under its channel's
    // mutex would run its task's destructors there.
    detail::destroy_suspended_tasks(impl_->pool);
}

Executor Runtime::executor() const {
    return impl_->pool.get_executor();
}

void Runtime::spawn(std::string_view target, Task<void> task) {
    async::spawn(executor(), target, std::move(task));
}

void spawn(const Executor& executor, std::string_view target, Task<void> task) {
    // A strand per task: its own steps never run in parallel with each other.
    asio::co_spawn(asio::make_strand(pool_of(executor)), std::move(task),
                   [target = std::string(target)](std::exception_ptr failure) {
                       if (failure) report_task_failure(target, failure);
                   });
}

void Runtime::spawn_quiet(Task<void> task) {
    asio::co_spawn(asio::make_strand(impl_->pool), std::move(task), [](std::exception_ptr failure) {
        if (failure) report_task_failure("velto_lib::async", failure);
    });
}

Executor pool_of(const Executor& executor) {
    using PoolStrand = asio::strand<asio::thread_pool::executor_type>;
    using AnyStrand = asio::strand<Executor>;
    if (const auto* strand = executor.target<PoolStrand>()) return strand->get_inner_executor();
    if (const auto* strand = executor.target<AnyStrand>())
        return pool_of(strand->get_inner_executor());
    return executor;
}

void Runtime::stop() {
    impl_->pool.stop();
}

void Runtime::join() {
    impl_->pool.join();
}

void report_task_failure(std::string_view target, std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const boost::system::system_error& e) {
        if (e.code() == asio::error::operation_aborted) {
            VLOG_DEBUG(target, "task cancelled");
            return;
        }
        VLOG_ERROR(target, "task failed: {}", e.what());
    } catch (const FatalError& e) {
        // fatal() has logged the text through the panic hook already.
        VLOG_ERROR(target, "task stopped: {}", e.what());
    } catch (const std::exception& e) {
        VLOG_ERROR(target, "task failed: {}", e.what());
    } catch (...) {
        VLOG_ERROR(target, "task failed: unknown exception");
    }
}

}  // namespace velto_lib::async
