/*
 * Runs one hook thread and lets its starter wait for the outcome of the first installation. The
 * session puts its own signalling hook into the platform in force, so an installation made through
 * that platform passes its result to report, which wakes start. Stopping posts a quit to the
 * thread's loop and joins it; the destructor does the same.
 */
#include "dravel-next/host/hook_session.hpp"

#include <fmt/format.h>

#include <utility>

#include "dravel-next/host/pass_through_handler.hpp"
#include "dravel-next/keyboard/keyboard_events_handler.hpp"

namespace dravel_next::host {
namespace {

std::string install_error_text(const velto_os::HookInstallError& error) {
    return fmt::format("keyboard hook installation failed at {}: {}", name(error.step),
                       error.error.message);
}

}  // namespace

std::string_view name(HookMode mode) {
    switch (mode) {
        case HookMode::engine:
            return "engine";
        case HookMode::pass_through:
            return "pass_through";
    }
    return "?";
}

std::expected<velto_os::HookHandle, velto_os::HookInstallError>
HookSession::SignallingHook::install(velto_os::KeyEventHandler& handler) {
    auto installed = inner_.install(handler);
    if (!installed) {
        session_.report(std::unexpected(install_error_text(installed.error())));
    } else if (*installed == 0) {
        // A zero handle counts as failure for the waiting starter, but the caller still gets the
        // result unchanged and has to check for zero itself.
        session_.report(std::unexpected(std::string("keyboard hook installation gave no handle")));
    } else {
        session_.report({});
    }
    return installed;
}

HookSession::HookSession(HookMode mode, services::HookPlatform platform)
    : mode_(mode),
      hook_(platform.hook, *this),
      platform_(services::HookPlatform{hook_, platform.loop, platform.input, platform.clock,
                                       platform.layout}) {}

HookSession::~HookSession() {
    stop();
}

void HookSession::report(std::expected<void, std::string> installed) {
    const std::lock_guard lock(mutex_);
    // Only the first installation counts; the engine's thread may reinstall its hook later.
    if (installed_) return;
    installed_ = std::move(installed);
    reported_.notify_all();
}

void HookSession::thread_body() {
    auto& loop = services::hook_platform().loop;
    // Published before any hook work, because stop needs the id to post the quit; zero means the
    // thread has not got this far.
    thread_id_.store(loop.current_thread());
    switch (mode_) {
        case HookMode::engine:
            services::run_keyboard_hook_thread();
            break;
        case HookMode::pass_through: {
            PassThroughHandler handler;
            auto installed = services::hook_platform().hook.install(handler);
            if (!installed || *installed == 0) break;
            loop.run({});
            (void)services::hook_platform().hook.uninstall(*installed);
            break;
        }
    }
    // Set on every way out, so that stop does not keep posting to a finished thread. The report
    // after it changes nothing if an installation was already reported; otherwise it wakes start
    // at once instead of leaving it to run into its limit.
    ended_.store(true);
    report(std::unexpected(std::string("the hook thread ended before its hook was installed")));
}

std::expected<void, std::string> HookSession::start(std::chrono::milliseconds limit) {
    thread_ = std::thread([this] { thread_body(); });
    std::unique_lock lock(mutex_);
    // The predicate also covers a report made before the wait began. On a timeout the thread keeps
    // running, and stop or the destructor still has to end it.
    if (!reported_.wait_for(lock, limit, [this] { return installed_.has_value(); })) {
        return std::unexpected(fmt::format("no keyboard hook within {} ms", limit.count()));
    }
    return *installed_;
}

void HookSession::stop() {
    if (!thread_.joinable()) return;
    // A Windows thread takes posted messages only once it has a message queue, which it makes
    // when it installs the hook; until then the post fails and is tried again.
    while (!ended_.load()) {
        const velto_os::ThreadId id = thread_id_.load();
        if (id != 0 && services::hook_platform().loop.post_quit(id)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    thread_.join();
}

}  // namespace dravel_next::host
