// clipboard_slot_actions.hpp -- the keymap's clipboard slot actions: copy or cut the selection into
// a slot, paste a slot with all its formats or as plain text. Each reads its slot text from
// params[0]; clipboard failures are logged and the action still succeeds. Tasks of the
// dispatcher, one action at a time.
#pragma once

#include <vector>

#include "dravel-next/dispatch/action_error.hpp"
#include "velto-lib/async/runtime.hpp"
#include "velto-lib/json/json.hpp"

namespace dravel_next::actual_actions {

using services::ActionResult;
using velto_lib::async::Task;
using velto_lib::json::Json;

Task<ActionResult> clipboard_copy(std::vector<Json> params);
Task<ActionResult> clipboard_cut(std::vector<Json> params);
Task<ActionResult> clipboard_paste(std::vector<Json> params);
Task<ActionResult> clipboard_paste_plain_text(std::vector<Json> params);

}  // namespace dravel_next::actual_actions
