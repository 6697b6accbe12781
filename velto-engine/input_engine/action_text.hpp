// action_text.hpp -- the short texts shown for an action: its description, the heads-up display's
// label of a key-sequence continuation, and the cut-off rule they share. Any thread; pure.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "velto-lib/layer_schema/action.hpp"

namespace velto_engine::input_engine {

// The longest label the heads-up display shows for a continuation.
inline constexpr std::size_t LABEL_LIMIT = 60;

// "ctrl-c", "clipboard_copy: 1", "layer_push: nav", "a → b" for a sequence of two.
[[nodiscard]] std::string describe_action(const velto_lib::layer_schema::ActionTagged& action);

// At most `limit` characters (code points): a longer text keeps its first `limit` - 1, without
// trailing white space, and ends in "…".
[[nodiscard]] std::string truncate_display(std::string_view text, std::size_t limit);

// "a → b → … → z", or "… → z" without leading texts.
[[nodiscard]] std::string describe_binding_trace(std::span<const std::string> leading,
                                                 std::string_view last);

// The label of a continuation whose binding has none of its own: the action's description within
// LABEL_LIMIT characters; a long action sequence keeps as many leading steps as fit and its last.
[[nodiscard]] std::string action_label(const velto_lib::layer_schema::ActionTagged& action);

// The first LABEL_LIMIT characters of a binding's own label.
[[nodiscard]] std::string cut_label(std::string_view label);

}  // namespace velto_engine::input_engine
