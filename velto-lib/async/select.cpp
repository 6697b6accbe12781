#include "velto-lib/async/select.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <memory>
#include <mutex>
#include <numeric>
#include <random>

#include "velto-lib/async/detail/wait_queue.hpp"

// Not Asio's parallel_group: it learns of the first completion only after every branch has run
// up to its first suspension, so a second ready branch would already have taken its item. Here the
// winner cancels the others the moment it finishes, and branches not yet started never start.

namespace velto_lib::async::detail {

namespace {
struct SelectState {
    explicit SelectState(std::size_t n) : signals(n), running(n, false) {}

    WaitQueue waiters;  // its mutex guards the fields below; the spawner waits here for the end
    std::vector<asio::cancellation_signal> signals;  // emitted on the strand only
    std::vector<bool> running;
    std::size_t live = 0;
    std::optional<std::size_t> winner;
    std::exception_ptr failure;  // what the winner threw
};

// With the state's mutex released; on the strand.
void cancel_running(SelectState& state, std::optional<std::size_t> except) {
    std::vector<std::size_t> targets;
    {
        std::unique_lock lock(state.waiters.mutex());
        for (std::size_t i = 0; i < state.running.size(); ++i)
            if (state.running[i] && i != except) targets.push_back(i);
    }
    for (auto i : targets) state.signals[i].emit(asio::cancellation_type::all);
}

Task<void> run_branch(std::shared_ptr<SelectState> state, std::size_t index, Task<void> task) {
    std::exception_ptr failure;
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    {
        std::unique_lock lock(state->waiters.mutex());
        if (state->winner) co_return;  // lost: its result is dropped
        state->winner = index;
        state->failure = failure;
    }
    cancel_running(*state, index);
}

std::size_t random_seed() {
    static std::atomic<std::size_t> counter{0};
    return std::random_device{}() ^ counter.fetch_add(1);
}

Task<std::size_t> run_select(std::vector<Task<void>> branches, bool biased) {
    const Executor strand = co_await asio::this_coro::executor;
    const std::size_t n = branches.size();
    auto state = std::make_shared<SelectState>(n);

    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (!biased) {
        thread_local std::minstd_rand rng(
            static_cast<std::minstd_rand::result_type>(random_seed()));
        std::shuffle(order.begin(), order.end(), rng);
    }

    for (const std::size_t i : order) {
        {
            std::unique_lock lock(state->waiters.mutex());
            if (state->winner) break;  // an earlier branch finished without suspending
            state->running[i] = true;
            ++state->live;
        }
        // Starts inline on this strand and runs until its first suspension.
        asio::co_spawn(
            strand, run_branch(state, i, std::move(branches[i])),
            asio::bind_cancellation_slot(state->signals[i].slot(), [state, i](std::exception_ptr) {
                std::unique_lock lock(state->waiters.mutex());
                state->running[i] = false;
                if (--state->live == 0) state->waiters.wake_all();
            }));
    }

    // The branches refer to the caller's result slots: wait until every one has ended, even when
    // this select is cancelled itself.
    bool cancelled = false;
    for (;;) {
        std::unique_lock lock(state->waiters.mutex());
        if (state->live == 0) break;
        bool interrupted = false;
        try {
            co_await state->waiters.wait(lock);
        } catch (const boost::system::system_error&) {
            interrupted = true;
        }
        if (interrupted) {
            cancelled = true;
            cancel_running(*state, std::nullopt);
            co_await asio::this_coro::reset_cancellation_state();
        }
    }
    if (cancelled) throw boost::system::system_error(asio::error::operation_aborted);
    if (state->failure) std::rethrow_exception(state->failure);
    co_return *state->winner;
}
}  // namespace

Task<std::size_t> select_index(std::vector<Task<void>> branches, bool biased) {
    const Executor executor = co_await asio::this_coro::executor;
    co_return co_await asio::co_spawn(asio::make_strand(executor),
                                      run_select(std::move(branches), biased), asio::use_awaitable);
}

}  // namespace velto_lib::async::detail
