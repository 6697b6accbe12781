// fixture_pages.hpp -- stand-in pages served until the front end is built: one small page per
// route that shows its window's label, reports its first paint and runs the host's own checks
// (a command round trip to the engine, window data, events). Pure; any thread.
#pragma once

#include <map>
#include <string>

#include "velto/vl_host/app_context.hpp"

namespace velto::vl_host {

[[nodiscard]] std::map<std::string, Asset, std::less<>> fixture_assets();

}  // namespace velto::vl_host
