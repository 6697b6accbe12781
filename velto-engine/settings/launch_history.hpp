// launch_history.hpp -- bringing the launch history of the meta section up to date at engine
// start. Any thread; pure functions of their arguments (the time is passed in).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "velto-engine/environment/environment.hpp"
#include "velto-engine/settings/user_settings.hpp"

namespace velto_engine::settings {

// "{host_app_version} ({host_app_build_number})" becomes the last-launch version, and the
// first-launch version when none or empty is recorded; `now` likewise for the two times;
// launched_times grows by one (wrapping at 2^64).
void record_launch(MetaSettings& meta, std::string_view host_app_version,
                   std::string_view host_app_build_number,
                   std::chrono::system_clock::time_point now);

// The same with the engine environment's version and build number; the engine start calls it
// with the current time.
void record_launch(MetaSettings& meta, const environment::Environment& env,
                   std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// RFC 3339 in UTC: "2024-04-27T08:05:09+00:00", with ".123", ".123456" or ".123456789" when the
// second has a fraction (the fewest of those digits that hold it exactly).
[[nodiscard]] std::string rfc3339_utc(std::chrono::system_clock::time_point time);

}  // namespace velto_engine::settings
