// select.hpp -- waits for the first of several tasks and cancels the others. `select_biased`
// starts them in the given order, so when several could finish at once the earliest one wins;
// `select` starts them in a random order, so no branch starves. The branches run on one strand,
// one at a time; a losing branch is cancelled before it resumes, so a channel receive that lost
// consumes nothing. Tasks only.
// The engine's local server waits with it on a session's messages, pings and watchdog at once.
#pragma once

#include <cstddef>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "velto-lib/async/runtime.hpp"

namespace velto_lib::async {

namespace detail {
template <typename T>
using SelectValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// Runs the branches and gives the index of the first one that finished; rethrows what that one
// threw. Waits until the cancelled branches have ended.
Task<std::size_t> select_index(std::vector<Task<void>> branches, bool biased);

template <typename T>
Task<void> store_into(Task<T> task, std::optional<SelectValue<T>>& out) {
    if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        out.emplace();
    } else {
        out.emplace(co_await std::move(task));
    }
}

template <typename... Ts>
Task<std::variant<SelectValue<Ts>...>> select_among(bool biased, Task<Ts>... tasks) {
    using Result = std::variant<SelectValue<Ts>...>;
    std::tuple<std::optional<SelectValue<Ts>>...> slots;
    std::vector<Task<void>> branches;
    branches.reserve(sizeof...(Ts));
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (branches.push_back(store_into(std::move(tasks), std::get<I>(slots))), ...);
    }
    (std::index_sequence_for<Ts...>{});
    const std::size_t winner = co_await select_index(std::move(branches), biased);
    std::optional<Result> result;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((winner == I ? (void)result.emplace(std::in_place_index<I>, std::move(*std::get<I>(slots)))
                      : (void)0),
         ...);
    }
    (std::index_sequence_for<Ts...>{});
    co_return std::move(*result);
}
}  // namespace detail

// The result of the first task to finish, at the index of that task (a void task gives
// std::monostate).
template <typename... Ts>
Task<std::variant<detail::SelectValue<Ts>...>> select(Task<Ts>... tasks) {
    static_assert(sizeof...(Ts) >= 1);
    return detail::select_among(false, std::move(tasks)...);
}

template <typename... Ts>
Task<std::variant<detail::SelectValue<Ts>...>> select_biased(Task<Ts>... tasks) {
    static_assert(sizeof...(Ts) >= 1);
    return detail::select_among(true, std::move(tasks)...);
}

}  // namespace velto_lib::async
