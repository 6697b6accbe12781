// time.hpp -- sleeping and time limits for tasks, on the steady clock. Tasks only.
#pragma once

#include <chrono>
#include <expected>
#include <type_traits>
#include <utility>
#include <variant>

#include "velto-lib/async/runtime.hpp"
#include "velto-lib/async/select.hpp"

namespace velto_lib::async {

using Duration = std::chrono::steady_clock::duration;

// The limit passed before the task finished; the task was cancelled.
struct Elapsed {
    friend bool operator==(const Elapsed&, const Elapsed&) = default;
};

// Cancellable.
Task<void> sleep_for(Duration duration);

// The task's result, or Elapsed when `limit` passes first (the task is then cancelled and has
// ended). When both are ready together the task wins.
template <typename T>
Task<std::expected<detail::SelectValue<T>, Elapsed>> timeout(Duration limit, Task<T> task) {
    auto first = co_await select_biased(std::move(task), sleep_for(limit));
    if (first.index() == 1) co_return std::unexpected(Elapsed{});
    co_return std::move(std::get<0>(first));
}

}  // namespace velto_lib::async
