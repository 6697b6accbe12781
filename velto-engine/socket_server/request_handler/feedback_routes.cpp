// feedback_routes.cpp -- POST "/vle/user-feedback": the feedback page's report, forwarded to the
// product's web site (feedback/feedback.hpp) and answered with the site's verdict.
#include <chrono>

#include "velto-engine/app/app.hpp"
#include "velto-engine/feedback/feedback.hpp"
#include "velto-engine/socket_server/request_handler/route_groups.hpp"
#include "velto-lib/log/log_setup.hpp"

#if !defined(DRAVEL_SITE_BASE)
#error "DRAVEL_SITE_BASE must be defined by the build"
#endif

namespace velto_engine::socket_server::request_handler {
namespace {

using namespace std::chrono_literals;

// The UI program logs as "velto_backend" into the per-user log folder, the one the engine logs
// into: the engine starts it without a folder of its own.
constexpr std::string_view UI_LOG_FILE_NAME = "velto_backend.log";

velto_lib::async::Task<VlResponse> push_user_feedback(const RequestContext& context) {
    static const std::string site_base = DRAVEL_SITE_BASE;  // built once for the process
    auto& app = app::app_accessor();
    const feedback::FeedbackSources sources{site_base, velto_lib::log::log_file_path(),
                                            app.env.log_dir / UI_LOG_FILE_NAME, app.settings.get(),
                                            velto_os::HttpLimits{.connect = 10s, .total = 60s}};
    co_return co_await feedback::push_user_feedback(context.request, sources);
}

constexpr Route ROUTES[] = {
    {RequestMethod::post, "/vle/user-feedback", push_user_feedback},
};

}  // namespace

std::span<const Route> feedback_routes() {
    return ROUTES;
}

}  // namespace velto_engine::socket_server::request_handler
