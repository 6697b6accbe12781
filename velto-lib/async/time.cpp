/*
 * Suspends the calling task on a timer bound to its own executor, so no worker thread blocks
 * meanwhile.
 */
#include "velto-lib/async/time.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace velto_lib::async {

Task<void> sleep_for(Duration duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace velto_lib::async
