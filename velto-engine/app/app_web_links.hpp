// app_web_links.hpp -- the product's web links for the application's locale, built on first use
// from DRAVEL_APP_INFO and never rebuilt. Any thread.
#pragma once

#include "velto-lib/url/web_links.hpp"

namespace velto_engine::app {

// Stops the program with "DRAVEL_APP_INFO should be set from dravel" when the global is unset.
[[nodiscard]] const velto_lib::url::WebLinks& app_web_links();

}  // namespace velto_engine::app
