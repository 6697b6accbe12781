/*
 * Puts the engine's updater behind the shell's updater interface. Each call first obtains the
 * engine's updater through one shared step, which waits for the engine when the context has no
 * settings, builds the object once under a mutex and keeps it; the call is then forwarded to it.
 * The link object in the context serves the opposite direction: it turns what the updater asks of
 * the program into calls on the launcher, the socket server, the keyboard hook and the process
 * exit. The adapter must outlive its running calls, because they hold a plain pointer to an object
 * it owns.
 */
#include "dravel-next/updater/engine_updater.hpp"

#include <cstdlib>
#include <mutex>

#include "dravel-next/keyboard/keyboard_events_handler.hpp"
#include "dravel-next/startup/version.hpp"
#include "velto-engine/app/app.hpp"
#include "velto-engine/app/app_web_links.hpp"
#include "velto-engine/socket_server/local_server.hpp"
#include "velto-engine/socket_server/request_handler/built_in_request/built_in_request.hpp"
#include "velto-engine/socket_server/send_request.hpp"
#include "velto-engine/ui/launcher.hpp"
#include "velto-engine/updater/updater_settings.hpp"
#include "velto-lib/log/log.hpp"

namespace dravel_next::updater {
namespace {

namespace engine_updater = velto_engine::updater;
namespace built_in = velto_engine::socket_server::built_in_request;
using velto_lib::Error;
using velto_lib::async::Task;
using velto_lib::json::Json;

constexpr std::string_view TARGET = "dravel_next::updater";
// The engine normally reports ready within a second or two; a slow machine gets a minute.
constexpr std::chrono::seconds ENGINE_READY_LIMIT{60};

class ProgramEngineLink final : public engine_updater::EngineLink {
  public:
    Task<void> wait_for_engine_ready() override {
        auto waiting = velto_engine::ui::launcher::wait_for_engine_ready(ENGINE_READY_LIMIT);
        // Running out of time is logged and nothing more: the task completes normally, and the
        // caller learns from the application object whether the engine is there.
        if (!co_await std::move(waiting))
            VLOG_WARN(TARGET, "the engine was not ready within {} s", ENGINE_READY_LIMIT.count());
    }
    Task<void> window_activate(std::string label, Json data) override {
        auto shown = built_in::window_activate(std::move(label), std::move(data));
        (void)co_await std::move(shown);
    }
    // Sends a `put` to the session registered for the UI origin and returns at once; no answer or
    // failure reaches the caller.
    void push(std::string path, Json data) override {
        velto_engine::socket_server::send_request_to_registered_session(
            velto_engine::socket_server::UI_ORIGIN,
            velto_lib::socket::new_request(velto_lib::socket::RequestMethod::put, std::move(path),
                                           std::move(data)));
    }
    void request_ui_exit() override { built_in::request_ui_exit(); }
    void stop_socket_server() override { velto_engine::socket_server::stop_socket_server(); }
    bool remove_keyboard_hook() override { return services::remove_keyboard_hook() != 0; }
    void exit_process() override {
        // `std::_Exit` runs neither static destructors nor exit handlers, so log lines still
        // waiting must be flushed by hand before it.
        velto_lib::log::flush();
        std::_Exit(0);
    }
};

engine_updater::UpdateCheckMode engine_mode(CheckMode mode) {
    switch (mode) {
        case CheckMode::All:
            return engine_updater::UpdateCheckMode::All;
        case CheckMode::AvailableOnly:
            return engine_updater::UpdateCheckMode::AvailableOnly;
    }
    // Reached only with a value outside the enumerators; such a value asks for the full check.
    return engine_updater::UpdateCheckMode::All;
}

class EngineUpdater final : public Updater {
  public:
    explicit EngineUpdater(engine_updater::UpdaterContext context) : context_(std::move(context)) {}

    Task<std::expected<void, Error>> check_for_updates(CheckMode mode) override {
        auto building = inner();
        auto* real = co_await std::move(building);
        // Null means that the application object was missing even after the wait. Nothing is
        // stored in that case, so a later call waits and tries again.
        if (real == nullptr) co_return std::unexpected(Error(std::string(ENGINE_NOT_STARTED)));
        auto checking = real->check_for_updates(engine_mode(mode));
        co_return co_await std::move(checking);
    }
    Task<void> auto_check() override {
        auto building = inner();
        auto* real = co_await std::move(building);
        if (real == nullptr) {
            // This task has no result to carry the reason, so the log is the only place where the
            // skip shows.
            VLOG_ERROR(TARGET, "auto_check skipped: {}", ENGINE_NOT_STARTED);
            co_return;
        }
        auto checking = real->auto_check();
        co_await std::move(checking);
    }
    Task<void> remove_update_temp_dir() override {
        auto building = inner();
        auto* real = co_await std::move(building);
        if (real == nullptr) co_return;
        auto removing = real->remove_update_temp_dir();
        co_await std::move(removing);
    }
    // The engine's updater logs and pushes its own failures to the update window.
    Task<std::expected<void, Error>> install_update(std::vector<Json> params) override {
        auto building = inner();
        auto* real = co_await std::move(building);
        if (real == nullptr) co_return std::unexpected(Error(std::string(ENGINE_NOT_STARTED)));
        auto installing = real->install_update(std::move(params));
        co_await std::move(installing);
        // Success here means that the engine's installation task came to its end, not that an
        // update was installed.
        co_return std::expected<void, Error>{};
    }

  private:
    // Built once, on the first use after the engine is ready: it keeps the stored offer.
    Task<engine_updater::Updater*> inner() {
        {
            // The lock ends with this block, before the wait below: a `std::mutex` held across a
            // suspension would block other tasks and could be released on a thread that does not
            // own it.
            std::lock_guard lock(mutex_);
            if (real_) co_return real_.get();
        }
        // A context that came with settings skips the wait for the engine altogether.
        if (!context_.settings) {
            auto ready = context_.engine->wait_for_engine_ready();
            co_await std::move(ready);
        }
        std::lock_guard lock(mutex_);
        // Tested again because several first calls can wait side by side: the first to get the
        // lock builds the updater, the others find it and return the same object.
        if (!real_) {
            // The settings go into a copy, so `context_` stays as it was given.
            engine_updater::UpdaterContext context = context_;
            if (!context.settings) {
                auto app = velto_engine::app::try_app();
                if (!app) co_return nullptr;
                context.settings = app->settings;
            }
            real_ = std::make_unique<engine_updater::Updater>(std::move(context));
        }
        co_return real_.get();
    }

    // Read without the mutex, which works only because it never changes after construction.
    const engine_updater::UpdaterContext context_;
    std::mutex mutex_;
    // Guarded by `mutex_`. Once set it is not replaced, so the pointers handed out by `inner` stay
    // valid for as long as this object lives.
    std::unique_ptr<engine_updater::Updater> real_;
};

}  // namespace

engine_updater::UpdaterContext program_updater_context() {
    engine_updater::UpdaterContext context;
    context.check_url = engine_updater::build_check_url();
    context.site_host = engine_updater::build_site_host();
    context.trusted_signers = engine_updater::build_trusted_signers();
    context.running_version = startup::version();
    context.links = velto_engine::app::app_web_links();
    context.engine = std::make_shared<ProgramEngineLink>();
    // The overload with an error code does not throw; on failure the folder is left unset and the
    // rest of the context is still returned.
    std::error_code ec;
    const auto temporary = std::filesystem::temp_directory_path(ec);
    if (!ec) context.download_dir = temporary / "dravel-update";  // else no download can start
    return context;
}

std::unique_ptr<Updater> make_engine_updater(engine_updater::UpdaterContext context) {
    return std::make_unique<EngineUpdater>(std::move(context));
}

}  // namespace dravel_next::updater
