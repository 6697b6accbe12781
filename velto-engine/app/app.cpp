/*
 * Keeps the App in one write-once slot that set_app fills and both readers share.
 */
#include "velto-engine/app/app.hpp"

#include "velto-engine/app/set_once.hpp"

namespace velto_engine::app {

namespace {
SetOnce<std::shared_ptr<App>> APP{"App", APP_NOT_INITIALIZED};
}  // namespace

void set_app(std::shared_ptr<App> app) {
    APP.set(std::move(app));
}

App& app_accessor() {
    const auto& app = APP.get();
    // The slot may have been set to a null pointer, which the return below must not dereference.
    if (!app) velto_lib::fatal(APP_NOT_INITIALIZED);
    return *app;
}

std::shared_ptr<App> try_app() noexcept {
    const auto* app = APP.try_get();
    // The copy shares ownership, so the caller's pointer keeps the App alive.
    return app ? *app : nullptr;
}

}  // namespace velto_engine::app
