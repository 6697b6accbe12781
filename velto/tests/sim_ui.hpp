// sim_ui.hpp -- the UI host's parts on the simulated window host, with its loop on a thread of
// its own that plays the main thread. The run-event handler lets only the program's own exit
// through, as the program's does.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "velto-lib/async/runtime.hpp"
#include "velto/environment/ui_environment.hpp"
#include "velto/request_handler/app_exit.hpp"
#include "velto/request_handler/router.hpp"
#include "velto/request_handler/window_init_data_store.hpp"
#include "velto/vl_host/sim/sim_window_host.hpp"
#include "velto/vl_host/windows.hpp"

namespace velto::test {

using velto_lib::json::Json;
using velto_lib::socket::RequestMethod;
using velto_lib::socket::VlRequest;
using velto_lib::socket::VlResponse;

inline constexpr auto WAIT_LIMIT = std::chrono::seconds(10);

// Whether `done` holds within `limit`, asked again every few milliseconds.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = WAIT_LIMIT) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

template <typename T>
T get_within(std::future<T>& future) {
    if (future.wait_for(WAIT_LIMIT) != std::future_status::ready) {
        ADD_FAILURE() << "no result within the limit";
        std::abort();  // the task still refers to the test's objects
    }
    return future.get();
}

inline environment::Environment test_environment() {
    return environment::Environment{.locale = "en-US",
                                    .host_app_version = "3.1.1.0",
                                    .log_level = "Debug",
                                    .log_dir = "/tmp/logs",
                                    .socket_port = 0,
                                    .socket_token = "sim-token",
                                    .app_data_dir = "/tmp"};
}

inline VlRequest request(RequestMethod method, std::string path, Json data = Json::object()) {
    return VlRequest{std::move(path), method, std::move(data), Json{{"request_id", 1}}};
}

struct SimUi {
    SimUi() : SimUi(test_environment()) {}
    explicit SimUi(environment::Environment e)
        : env(std::make_shared<const environment::Environment>(std::move(e))),
          windows(host, env->locale),
          exit(host),
          router(windows, init_data, env, exit) {
        std::promise<void> started;
        auto ready = started.get_future();
        main = std::thread([this, &started] {
            exit_code =
                host.run([&started] { started.set_value(); },
                         [this](vl_host::RunEvent event, vl_host::ExitRequest* request) {
                             if (event == vl_host::RunEvent::exit_requested && !exit.programmatic())
                                 request->prevent = true;
                         });
        });
        ready.wait();
    }
    ~SimUi() {
        if (main.joinable()) {
            exit.exit_app();
            main.join();
        }
    }

    // Waits for the loop to end and gives its exit code.
    int join() {
        main.join();
        return exit_code;
    }

    VlResponse route(VlRequest req) {
        auto future = runtime.spawn_future(
            [](request_handler::Router& r, VlRequest q) -> velto_lib::async::Task<VlResponse> {
                co_return co_await r.route_vlb_request(q);
            }(router, std::move(req)));
        return get_within(future);
    }

    vl_host::sim::SimWindowHost host;
    std::shared_ptr<const environment::Environment> env;
    vl_host::BuiltInWindows windows;
    request_handler::WindowInitDataStore init_data;
    request_handler::AppExit exit;
    request_handler::Router router;
    std::thread main;
    int exit_code = -1;
    // Last: its tasks refer to everything above and go first.
    velto_lib::async::Runtime runtime{2};
};

}  // namespace velto::test
