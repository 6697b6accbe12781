/*
 * Checks that engine_runtime() hands a short-lived thread and the test thread the same Runtime,
 * and that the future of a task spawned on the former delivers its value after that thread has
 * ended.
 */
#include "velto-engine/app/engine_runtime.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {
using velto_engine::app::engine_runtime;

TEST(EngineRuntime, IsBuiltOnceAndTakesTasksFromAnyThread) {
    velto_lib::async::Runtime* seen_elsewhere = nullptr;
    std::future<int> result;
    std::thread([&] {
        seen_elsewhere = &engine_runtime();
        result =
            engine_runtime().spawn_future([]() -> velto_lib::async::Task<int> { co_return 7; }());
    }).join();
    EXPECT_EQ(seen_elsewhere, &engine_runtime());
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(result.get(), 7);
}

}  // namespace
