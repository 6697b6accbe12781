// async_test_support.hpp -- runs a task to completion from a test's thread, with a time limit so
// a deadlock fails the test instead of hanging it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>

#include "velto-lib/async/runtime.hpp"

namespace velto_lib::async::test_support {

inline constexpr auto LIMIT = std::chrono::seconds(10);

template <typename T>
T await_future(std::future<T>& future) {
    if (future.wait_for(LIMIT) != std::future_status::ready) {
        // The task still refers to the test's objects: nothing sane is left to do.
        std::cerr << "task did not finish within " << LIMIT.count() << " s\n";
        std::abort();
    }
    return future.get();
}

template <typename T>
T run(Runtime& runtime, Task<T> task) {
    auto future = runtime.spawn_future(std::move(task));
    return await_future(future);
}

}  // namespace velto_lib::async::test_support
