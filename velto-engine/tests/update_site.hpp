// update_site.hpp -- a stand-in for the product's site on 127.0.0.1, in the test process: answers
// by path (the query is recorded, not matched) in one of the ways a download can go; and an
// engine link that records what the updater asked of the engine.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "test-support/local_http_server.hpp"
#include "velto-engine/updater/updater.hpp"

namespace velto_engine::updater::testing {

using Delivery = dravel_test::HttpDelivery;
using Answer = dravel_test::HttpAnswer;

class UpdateSite {
  public:
    UpdateSite()
        : server_([this](const dravel_test::HttpRequestSeen& request) {
              std::lock_guard lock(mutex_);
              const auto found = answers_.find(request.path);
              return found != answers_.end() ? found->second
                                             : Answer{.status = 404, .body = "no such page"};
          }) {}

    [[nodiscard]] std::string url(std::string_view path) const { return server_.url(path); }
    void answer(const std::string& path, Answer answer) {
        std::lock_guard lock(mutex_);
        answers_[path] = std::move(answer);
    }
    // The request targets (path and query) in arrival order.
    [[nodiscard]] std::vector<std::string> targets() const { return server_.targets(); }

  private:
    std::mutex mutex_;  // guards `answers_`
    std::map<std::string, Answer> answers_;
    dravel_test::LocalHttpServer server_;  // last: stopped before the answers go
};

// What the updater asked of the engine, in order: "activate W {…}", "push /path {…}", "ui_exit",
// "stop_server", "remove_hook", "exit".
class RecordingEngine final : public EngineLink {
  public:
    Task<void> wait_for_engine_ready() override { co_return; }
    Task<void> window_activate(std::string label, Json data) override {
        record("activate " + label + " " + data.dump());
        co_return;
    }
    void push(std::string path, Json data) override { record("push " + path + " " + data.dump()); }
    // When each call starting with `prefix` was made.
    std::vector<std::chrono::steady_clock::time_point> times(std::string_view prefix) {
        std::lock_guard lock(mutex_);
        std::vector<std::chrono::steady_clock::time_point> out;
        for (std::size_t i = 0; i < calls_.size(); ++i)
            if (calls_[i].starts_with(prefix)) out.push_back(times_[i]);
        return out;
    }
    void request_ui_exit() override { record("ui_exit"); }
    void stop_socket_server() override { record("stop_server"); }
    bool remove_keyboard_hook() override {
        record("remove_hook");
        return true;
    }
    void exit_process() override { record("exit"); }

    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // The calls starting with `prefix`.
    std::vector<std::string> calls(std::string_view prefix) {
        std::vector<std::string> out;
        for (auto& call : calls())
            if (call.starts_with(prefix)) out.push_back(call);
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
        times_.clear();
    }

  private:
    void record(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
        times_.push_back(std::chrono::steady_clock::now());
    }
    std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<std::chrono::steady_clock::time_point> times_;
};

}  // namespace velto_engine::updater::testing
