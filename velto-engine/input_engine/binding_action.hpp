// binding_action.hpp -- which action a binding runs for the foreground application: its first
// when clause that names the application, or its own action. Any thread; allocation-free.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "velto-lib/layer_schema/binding.hpp"

namespace velto_engine::input_engine {

struct SelectedAction {
    const velto_lib::layer_schema::ActionTagged* action = nullptr;
    std::optional<std::size_t> when_index;  // the clause that chose it; none for the own action
};

// Action and complex bindings: the first matching when clause's action, else their own. Mod-tap
// and tap-hold: their tap action; long-press: its short action; a directive: noop.
[[nodiscard]] SelectedAction select_binding_action(
    const velto_lib::layer_schema::BindingKind& binding,
    std::optional<std::string_view> active_app) noexcept;

}  // namespace velto_engine::input_engine
