// update_check_state.hpp -- the latest update-check result (UpdateCheckState as JSON), kept for
// the pages to read. Any thread; the lock is held only for the copy.
#pragma once

#include <optional>

#include "velto-lib/json/json.hpp"

namespace velto_engine::app {

// Replaces the stored result; the update check calls it after every check.
void set_update_check_result(velto_lib::json::Json result);

// A copy of the latest result; none before the first check.
[[nodiscard]] std::optional<velto_lib::json::Json> update_check_result();

}  // namespace velto_engine::app
