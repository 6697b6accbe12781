// feedback.hpp -- the user's feedback report posted to the product's web site as one multipart
// form, and the site's answer turned into the route's answer. Tasks only; the post itself runs on
// a thread of its own, within the time limits given.
#pragma once

#include <filesystem>
#include <string>

#include "velto-engine/settings/live_settings.hpp"
#include "velto-lib/async/runtime.hpp"
#include "velto-lib/socket/vl_request.hpp"
#include "velto-lib/socket/vl_response.hpp"
#include "velto-platform/os/http_client.hpp"

namespace velto_engine::feedback {

// Where the report goes and what the engine adds to it. The UI program's log is taken from the
// engine's own knowledge of its folder, never from a folder the request names.
struct FeedbackSources {
    std::string site_base;                  // the product site's origin, without a final "/"
    std::filesystem::path engine_log_file;  // the engine's current log file
    std::filesystem::path ui_log_file;      // the UI program's log file
    const settings::LiveSettings* user_settings = nullptr;
    velto_os::HttpLimits limits;
};

// The release channel of a version stage: "alpha" (10), "beta" (30), else "stable".
[[nodiscard]] std::string_view edition(std::uint64_t stage);

// The site's base address "/api/feedback" with the query pairs from=app and version.
[[nodiscard]] std::string feedback_url(std::string_view site_base);

// 0 "Ok" when the site answers {"resultCode": 0}; 550 with the site's JSON for any other JSON
// answer; 500 {"err"} when nothing usable came back or an attachment's type is not a media type;
// 400 {"err"} for an attachment whose data is not base64.
velto_lib::async::Task<velto_lib::socket::VlResponse> push_user_feedback(
    const velto_lib::socket::VlRequest& request, const FeedbackSources& sources);

}  // namespace velto_engine::feedback
