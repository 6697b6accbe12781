#include "velto-lib/layer_schema/action.hpp"

namespace velto_lib::layer_schema {
namespace {

constexpr std::array<std::string_view, ACTION_KIND_COUNT> KIND_NAMES = {
    "send_keys",
    "action_sequence",
    "toggle_caps_lock",
    "show_preferences",
    "show_cheat_sheet",
    "edit_keymap",
    "clipboard_copy",
    "clipboard_cut",
    "clipboard_paste",
    "clipboard_paste_plain",
    "bind_window",
    "activate_window",
    "hotstring",
    "show_app_info",
    "hidden_show_keyboard_map",
    "layer_push",
    "layer_pop",
    "layer_toggle",
    "layer_swap",
    "shell_action",
    "noop",
};

}  // namespace

std::string_view action_kind_name(ActionKind kind) noexcept {
    const auto index = static_cast<std::size_t>(kind);
    return index < KIND_NAMES.size() ? KIND_NAMES[index] : std::string_view{};
}

std::optional<ActionKind> action_kind_from_name(std::string_view name) noexcept {
    for (std::size_t i = 0; i < KIND_NAMES.size(); ++i) {
        if (KIND_NAMES[i] == name) return static_cast<ActionKind>(i);
    }
    return std::nullopt;
}

}  // namespace velto_lib::layer_schema
