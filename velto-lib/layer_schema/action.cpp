/*
 * Maps action kinds to keymap names and back through ACTION_KINDS, by index one way and by exact
 * search the other.
 */
#include "velto-lib/layer_schema/action.hpp"

namespace velto_lib::layer_schema {

std::string_view action_kind_name(ActionKind kind) noexcept {
    const auto index = static_cast<std::size_t>(kind);
    // An index past 20 has no row and gives an empty name.
    return index < ACTION_KINDS.size() ? ACTION_KINDS[index].keymap_name : std::string_view{};
}

std::optional<ActionKind> action_kind_from_name(std::string_view name) noexcept {
    for (const ActionKindRow& row : ACTION_KINDS)
        if (row.keymap_name == name) return row.kind;
    return std::nullopt;
}

}  // namespace velto_lib::layer_schema
