// blocking.hpp -- runs a blocking call (an HTTP request, a large file read) on a thread of its own
// and lets the task wait for its result without holding a runtime worker. Tasks only.
#pragma once

#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "velto-lib/async/oneshot.hpp"
#include "velto-lib/async/runtime.hpp"
#include "velto-lib/fatal/fatal.hpp"

namespace velto_lib::async {

namespace detail {
// The call is held by a shared pointer, never by the coroutine's own parameter copy: GCC 12
// destroys a by-value callable parameter of a coroutine twice.
template <typename T>
Task<T> await_blocking(std::shared_ptr<std::function<T()>> call) {
    auto [sender, receiver] = oneshot<T>();
    try {
        std::thread([call, sender = std::move(sender)]() mutable {
            (void)sender.send((*call)());
        }).detach();
    } catch (const std::system_error&) {
        co_return (*call)();
    }
    auto result = co_await receiver.recv();
    if (!result) velto_lib::fatal("a blocking call ended without a result");
    co_return std::move(*result);
}
}  // namespace detail

// The result of `call()`, which must not throw. When the waiting task is cancelled, the thread
// still finishes its call and its result is dropped. Without a thread to spare the call runs in
// the task itself.
template <typename F>
Task<std::invoke_result_t<F>> run_blocking(F call) {
    using T = std::invoke_result_t<F>;
    return detail::await_blocking<T>(std::make_shared<std::function<T()>>(std::move(call)));
}

}  // namespace velto_lib::async
