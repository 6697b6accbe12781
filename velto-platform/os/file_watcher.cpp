// file_watcher.cpp -- the debouncer shared by the file watcher backends.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "velto-platform/os/file_watcher.hpp"

namespace velto_os::detail {

// If the folder cannot be opened, the loop sees no entries and the result is the folder alone, so
// it is never empty.
std::vector<std::filesystem::path> whole_folder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> paths;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        paths.push_back(entry.path());
    paths.push_back(folder);
    return paths;
}

// The mutex guards pending, errors, due and stopping; debounce and handler are set before the
// thread starts and stay unchanged.
struct Debouncer::State {
    std::chrono::milliseconds debounce;
    FileWatchHandler handler;
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::filesystem::path> pending;
    std::vector<OsError> errors;
    std::optional<std::chrono::steady_clock::time_point> due;
    bool stopping = false;
    std::thread thread;

    void run() {
        std::unique_lock lock(mutex);
        while (true) {
            wake.wait(lock, [&] { return stopping || due.has_value() || !errors.empty(); });
            if (stopping) return;
            if (!errors.empty()) {
                OsError error = std::move(errors.front());
                errors.erase(errors.begin());
                // The handler runs unlocked, so push and push_error need not wait for it.
                lock.unlock();
                handler(std::unexpected(std::move(error)));
                lock.lock();
                continue;
            }
            // Only stopping cuts this wait short, and the pending batch is then dropped. An error
            // pushed meanwhile is delivered after the batch.
            if (wake.wait_until(lock, *due, [&] { return stopping; })) return;
            std::vector<std::filesystem::path> batch = std::move(pending);
            pending.clear();
            // With no due time, the next push starts a new window, even while the handler is still
            // running.
            due.reset();
            lock.unlock();
            handler(std::move(batch));
            lock.lock();
        }
    }
};

Debouncer::Debouncer(std::chrono::milliseconds debounce, FileWatchHandler handler)
    : state_(std::make_unique<State>()) {
    state_->debounce = debounce;
    state_->handler = std::move(handler);
    // Started last, once the fields it reads are set. The raw pointer stays valid because the
    // destructor joins the thread before state_ is freed.
    state_->thread = std::thread([state = state_.get()] { state->run(); });
}

Debouncer::~Debouncer() {
    stop();
}

void Debouncer::stop() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    // A second stop finds nothing to join and returns.
    if (state_->thread.joinable()) state_->thread.join();
}

void Debouncer::push(std::vector<std::filesystem::path> paths) {
    {
        std::lock_guard lock(state_->mutex);
        for (auto& path : paths)
            if (std::find(state_->pending.begin(), state_->pending.end(), path) ==
                state_->pending.end())
                state_->pending.push_back(std::move(path));
        // Later pushes do not move the deadline: with a 100 ms debounce, pushes at 0, 60 and 90 ms
        // all go out at 100 ms.
        if (!state_->due) state_->due = std::chrono::steady_clock::now() + state_->debounce;
    }
    state_->wake.notify_all();
}

void Debouncer::push_error(OsError error) {
    {
        std::lock_guard lock(state_->mutex);
        state_->errors.push_back(std::move(error));
    }
    state_->wake.notify_all();
}

}  // namespace velto_os::detail
