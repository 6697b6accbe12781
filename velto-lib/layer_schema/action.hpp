// action.hpp -- what a binding does: one action of the keymap model, a tagged value of 21 kinds.
// Plain data, deep copies; any thread.
//
// Adding an action kind:
//   1. here: its enumerator (and ACTION_KIND_COUNT), its row in ACTION_KINDS and its alternative
//      in ActionTagged::Value, all three in the same place of the order;
//   2. dravel-next/dispatch/action_dispatch.cpp: its handler in HANDLERS;
//   3. its test, and its hover text (and its member's, for a new member name) in
//      velto-frontend/tools/make-vocabulary.mjs, whose build stops without them.
// Reading, writing, the writer's member order, the dispatcher's name and parameters, the
// loader's checks, the clipboard gate, the keyboard hook's handling and the pages' vocabulary
// all come from the row. A member that is not `none`, `text` or `optional_text` also needs its
// reading (action_reader.cpp), writing (config_writer.cpp) and parameters (action_payload.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "velto-lib/layer_schema/key_syntax_parser.hpp"

namespace velto_lib::layer_schema {

// The kinds in declared order; the number is the variant index of `ActionTagged::Value`.
enum class ActionKind : std::uint8_t {
    send_keys = 0,
    action_sequence = 1,
    toggle_caps_lock = 2,
    show_preferences = 3,
    show_cheat_sheet = 4,
    edit_keymap = 5,
    clipboard_copy = 6,
    clipboard_cut = 7,
    clipboard_paste = 8,
    clipboard_paste_plain = 9,
    bind_window = 10,
    activate_window = 11,
    hotstring = 12,
    show_app_info = 13,
    hidden_show_keyboard_map = 14,
    layer_push = 15,
    layer_pop = 16,
    layer_toggle = 17,
    layer_swap = 18,
    shell_action = 19,
    noop = 20,
};

inline constexpr std::size_t ACTION_KIND_COUNT = 21;

// What an action object holds besides "action".
enum class ActionMember : std::uint8_t {
    none,
    text,           // one required text
    optional_text,  // one text that may be absent or null
    keys,           // send_keys: a key-syntax text
    actions,        // action_sequence: a list of actions
};

// What carrying out a kind involves, where a check asks it of the kind.
enum class ActionFamily : std::uint8_t {
    keys,       // sends keys
    sequence,   // runs its actions; the checks look into them
    layer,      // changes the engine's layer stack: the engine carries it out itself
    clipboard,  // uses a clipboard slot: the clipboard monitor runs while the keymap holds one
    other,
};

// Whether the loader keeps a kind, or puts a noop in its place with an
// "action_gated_by_stability" warning.
enum class ActionStability : std::uint8_t {
    stable,        // always kept
    experimental,  // kept when the keymap sets "experimental_actions"
    withheld,      // never kept: this version does not carry it out
};

// One kind of the vocabulary: what a switch over the kinds would compute is a column. Reading,
// writing, the writer's member order, the dispatcher's name and parameters, the loader's checks,
// the clipboard gate and the keyboard hook's handling are derived from its row.
struct ActionKindRow {
    ActionKind kind;
    std::string_view keymap_name;   // the value of "action" in the keymap
    std::string_view trigger_name;  // the name the action dispatcher runs it by
    ActionFamily family;
    ActionStability stability;
    std::string_view window;  // the label of the UI program's window it opens; empty for none
    bool once_per_press;      // runs once per press: auto-repeats are swallowed until the key-up
    std::string_view member;  // the member's JSON name; empty for `none`
    ActionMember member_kind;
};

// send_keys reaches the dispatcher as "send_key", or as this name when it sends more than one
// combo.
inline constexpr std::string_view SEND_KEY_SEQUENCE_TRIGGER = "send_key_sequence";

// Columns: kind, keymap name, trigger name, family, stability, window, once per press, member,
// member kind.
inline constexpr std::array<ActionKindRow, ACTION_KIND_COUNT> ACTION_KINDS{{
    {ActionKind::send_keys, "send_keys", "send_key", ActionFamily::keys, ActionStability::stable,
     "", false, "keys", ActionMember::keys},
    {ActionKind::action_sequence, "action_sequence", "ActionSequence", ActionFamily::sequence,
     ActionStability::stable, "", true, "actions", ActionMember::actions},
    {ActionKind::toggle_caps_lock, "toggle_caps_lock", "toggle_caps_lock", ActionFamily::other,
     ActionStability::stable, "", true, "", ActionMember::none},
    {ActionKind::show_preferences, "show_preferences", "show_preferences", ActionFamily::other,
     ActionStability::stable, "Preferences", true, "", ActionMember::none},
    {ActionKind::show_cheat_sheet, "show_cheat_sheet", "show_cheat_sheet", ActionFamily::other,
     ActionStability::stable, "CheatSheet", true, "", ActionMember::none},
    {ActionKind::edit_keymap, "edit_keymap", "edit_keymap", ActionFamily::other,
     ActionStability::stable, "EditKeymap", true, "", ActionMember::none},
    {ActionKind::clipboard_copy, "clipboard_copy", "clipboard_copy", ActionFamily::clipboard,
     ActionStability::stable, "", true, "slot", ActionMember::text},
    {ActionKind::clipboard_cut, "clipboard_cut", "clipboard_cut", ActionFamily::clipboard,
     ActionStability::stable, "", true, "slot", ActionMember::text},
    {ActionKind::clipboard_paste, "clipboard_paste", "clipboard_paste", ActionFamily::clipboard,
     ActionStability::stable, "", true, "slot", ActionMember::text},
    {ActionKind::clipboard_paste_plain, "clipboard_paste_plain", "clipboard_paste_plain",
     ActionFamily::clipboard, ActionStability::stable, "", true, "slot", ActionMember::text},
    {ActionKind::bind_window, "bind_window", "bind_window", ActionFamily::other,
     ActionStability::stable, "", true, "slot", ActionMember::text},
    {ActionKind::activate_window, "activate_window", "activate_window", ActionFamily::other,
     ActionStability::stable, "", true, "slot", ActionMember::text},
    // Not carried out on Windows, so it needs no clipboard.
    {ActionKind::hotstring, "hotstring", "hotstring", ActionFamily::other,
     ActionStability::experimental, "", true, "text", ActionMember::text},
    {ActionKind::show_app_info, "show_app_info", "show_app_info", ActionFamily::other,
     ActionStability::withheld, "AppInfo", true, "", ActionMember::none},
    {ActionKind::hidden_show_keyboard_map, "hidden_show_keyboard_map", "hidden_show_keyboard_map",
     ActionFamily::other, ActionStability::withheld, "", true, "", ActionMember::none},
    {ActionKind::layer_push, "layer_push", "LayerPush", ActionFamily::layer,
     ActionStability::stable, "", true, "target", ActionMember::text},
    {ActionKind::layer_pop, "layer_pop", "LayerPop", ActionFamily::layer, ActionStability::stable,
     "", true, "target", ActionMember::optional_text},
    {ActionKind::layer_toggle, "layer_toggle", "LayerToggle", ActionFamily::layer,
     ActionStability::stable, "", true, "target", ActionMember::text},
    {ActionKind::layer_swap, "layer_swap", "LayerSwap", ActionFamily::layer,
     ActionStability::stable, "", true, "target", ActionMember::text},
    {ActionKind::shell_action, "shell_action", "ShellAction", ActionFamily::other,
     ActionStability::stable, "", true, "command", ActionMember::text},
    {ActionKind::noop, "noop", "Noop", ActionFamily::other, ActionStability::stable, "", true, "",
     ActionMember::none},
}};

namespace detail {
constexpr bool rows_in_order() {
    for (std::size_t i = 0; i < ACTION_KINDS.size(); ++i)
        if (static_cast<std::size_t>(ACTION_KINDS[i].kind) != i) return false;
    return true;
}
// Names are looked up to find a kind: a name given twice would hide the second kind.
constexpr bool names_unique() {
    for (std::size_t i = 0; i < ACTION_KINDS.size(); ++i) {
        const ActionKindRow& a = ACTION_KINDS[i];
        if (a.keymap_name.empty() || a.trigger_name.empty()) return false;
        if (a.trigger_name == SEND_KEY_SEQUENCE_TRIGGER) return false;
        for (std::size_t j = i + 1; j < ACTION_KINDS.size(); ++j)
            if (a.keymap_name == ACTION_KINDS[j].keymap_name ||
                a.trigger_name == ACTION_KINDS[j].trigger_name)
                return false;
    }
    return true;
}
constexpr bool members_agree() {
    for (const ActionKindRow& row : ACTION_KINDS)
        if (row.member.empty() != (row.member_kind == ActionMember::none)) return false;
    return true;
}
}  // namespace detail
static_assert(detail::rows_in_order(), "ACTION_KINDS rows follow ActionKind");
static_assert(detail::names_unique(), "every kind has its own keymap and trigger name");
static_assert(detail::members_agree(), "a kind has a member name exactly when it has a member");

[[nodiscard]] constexpr const ActionKindRow& action_kind_row(ActionKind kind) noexcept {
    return ACTION_KINDS[static_cast<std::size_t>(kind)];
}

// The kind's name, also its JSON name (the value of "action"): "send_keys", ..., "noop".
[[nodiscard]] std::string_view action_kind_name(ActionKind kind) noexcept;

// The kind whose JSON name is exactly `name` (case-sensitive), or none.
[[nodiscard]] std::optional<ActionKind> action_kind_from_name(std::string_view name) noexcept;

struct ActionTagged {
    struct KeySequence {
        std::vector<KeyStep> keys;  // parsed steps; may be empty (sends nothing)
        friend bool operator==(const KeySequence&, const KeySequence&) = default;
    };
    struct ActionSequence {
        std::vector<ActionTagged> actions;
        friend bool operator==(const ActionSequence&, const ActionSequence&);
    };
    struct ToggleCapsLock {
        friend bool operator==(const ToggleCapsLock&, const ToggleCapsLock&) = default;
    };
    struct ShowPreferences {
        friend bool operator==(const ShowPreferences&, const ShowPreferences&) = default;
    };
    struct ShowCheatSheet {
        friend bool operator==(const ShowCheatSheet&, const ShowCheatSheet&) = default;
    };
    struct EditKeymap {
        friend bool operator==(const EditKeymap&, const EditKeymap&) = default;
    };
    // `slot` names a clipboard slot; any text.
    struct ClipboardCopy {
        std::string slot;
        friend bool operator==(const ClipboardCopy&, const ClipboardCopy&) = default;
    };
    struct ClipboardCut {
        std::string slot;
        friend bool operator==(const ClipboardCut&, const ClipboardCut&) = default;
    };
    struct ClipboardPaste {
        std::string slot;
        friend bool operator==(const ClipboardPaste&, const ClipboardPaste&) = default;
    };
    struct ClipboardPastePlain {
        std::string slot;
        friend bool operator==(const ClipboardPastePlain&, const ClipboardPastePlain&) = default;
    };
    // `slot` names a window slot; any text.
    struct BindWindow {
        std::string slot;
        friend bool operator==(const BindWindow&, const BindWindow&) = default;
    };
    struct ActivateWindow {
        std::string slot;
        friend bool operator==(const ActivateWindow&, const ActivateWindow&) = default;
    };
    struct Hotstring {
        std::string text;
        friend bool operator==(const Hotstring&, const Hotstring&) = default;
    };
    struct ShowAppInfo {
        friend bool operator==(const ShowAppInfo&, const ShowAppInfo&) = default;
    };
    struct HiddenShowKeyboardMap {
        friend bool operator==(const HiddenShowKeyboardMap&,
                               const HiddenShowKeyboardMap&) = default;
    };
    // `target` is a layer id; whether that layer exists is not checked by the model.
    struct LayerPush {
        std::string target;
        friend bool operator==(const LayerPush&, const LayerPush&) = default;
    };
    struct LayerPop {
        std::optional<std::string> target;
        friend bool operator==(const LayerPop&, const LayerPop&) = default;
    };
    struct LayerToggle {
        std::string target;
        friend bool operator==(const LayerToggle&, const LayerToggle&) = default;
    };
    struct LayerSwap {
        std::string target;
        friend bool operator==(const LayerSwap&, const LayerSwap&) = default;
    };
    struct ShellAction {
        std::string command;
        friend bool operator==(const ShellAction&, const ShellAction&) = default;
    };
    struct Noop {
        friend bool operator==(const Noop&, const Noop&) = default;
    };

    // Alternatives in the order of `ActionKind`.
    using Value =
        std::variant<KeySequence, ActionSequence, ToggleCapsLock, ShowPreferences, ShowCheatSheet,
                     EditKeymap, ClipboardCopy, ClipboardCut, ClipboardPaste, ClipboardPastePlain,
                     BindWindow, ActivateWindow, Hotstring, ShowAppInfo, HiddenShowKeyboardMap,
                     LayerPush, LayerPop, LayerToggle, LayerSwap, ShellAction, Noop>;

    Value value = Noop{};

    ActionTagged() = default;
    template <typename Alternative>
    requires std::is_constructible_v<Value, Alternative&&> &&
        (!std::is_same_v<std::remove_cvref_t<Alternative>, ActionTagged>)ActionTagged(
            Alternative&& alternative)  // NOLINT: implicit, so `ActionTagged a = Noop{}`
        : value(std::forward<Alternative>(alternative)) {}

    [[nodiscard]] ActionKind kind() const noexcept {
        return static_cast<ActionKind>(value.index());
    }

    friend bool operator==(const ActionTagged&, const ActionTagged&) = default;
};

inline bool operator==(const ActionTagged::ActionSequence& a,
                       const ActionTagged::ActionSequence& b) {
    return a.actions == b.actions;
}

static_assert(std::variant_size_v<ActionTagged::Value> == ACTION_KIND_COUNT);

namespace detail {
template <typename Alternative, typename... Alternatives>
constexpr std::size_t index_of(const std::variant<Alternatives...>*) noexcept {
    constexpr std::array<bool, sizeof...(Alternatives)> same{
        std::is_same_v<Alternative, Alternatives>...};
    for (std::size_t i = 0; i < same.size(); ++i)
        if (same[i]) return i;
    return same.size();
}
}  // namespace detail

// The kind of an alternative of `ActionTagged::Value`, at compile time.
template <typename Alternative>
inline constexpr ActionKind kind_of = static_cast<ActionKind>(
    detail::index_of<Alternative>(static_cast<const ActionTagged::Value*>(nullptr)));

// The one member of an alternative whose row says `text` or `optional_text`.
template <typename Alternative>
requires(action_kind_row(kind_of<Alternative>).member_kind == ActionMember::text ||
         action_kind_row(kind_of<Alternative>).member_kind == ActionMember::optional_text)
    [[nodiscard]] const auto& member_of(const Alternative& alternative) noexcept {
    const auto& [member] = alternative;
    return member;
}

}  // namespace velto_lib::layer_schema
