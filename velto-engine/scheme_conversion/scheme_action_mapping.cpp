// scheme_action_mapping.cpp -- the migration tables: migration names, the editing actions'
// key steps, the Emacs alternatives and the parameter names.
#include "velto-engine/scheme_conversion/scheme_action_mapping.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "velto-lib/key/key_set.hpp"
#include "velto-lib/layer_schema/key_syntax_parser.hpp"
#include "velto-lib/log/log.hpp"
#include "velto-lib/utils/ascii_case.hpp"

namespace velto_engine::scheme_conversion {
namespace {

using velto_lib::json::Json;
using velto_lib::key::VirtualKey;
using velto_lib::layer_schema::ActionTagged;
using velto_lib::layer_schema::KeyCombo;
using velto_lib::layer_schema::KeyStep;
using velto_lib::scheme::HotkeyAction;

// These are application ids, and emacs_terminal_apps is the single way out of this file for them.
// Both the when clauses and the keymap variable are filled through it, so an edit here changes the
// two together.
constexpr std::array<std::string_view, 3> EMACS_APPS = {"com.apple.Terminal",
                                                        "com.googlecode.iterm2", "co.zeit.hyper"};

// One editing action: key steps for a Windows scheme and for any other, whether every step is
// repeated n times, and the Emacs alternative ("" for none).
struct EditingRow {
    // The lookup key. editing_row stops at the first match, so a second row for the same action
    // would have no effect.
    HotkeyAction action;
    std::string_view windows;
    std::string_view other;
    // When false, migrate ignores any parameter and uses a count of 1, so a stray number on a
    // delete action changes nothing.
    bool repeated;
    // An empty text and "noop" differ: empty leaves the binding without a terminal clause, so its
    // normal steps run there too, while "noop" gives a clause that makes the binding do nothing in
    // the terminals.
    std::string_view emacs;
};

// The rows marked as repeated each hold a single step, which is why a count put on every step
// equals repeating the whole sequence. A row with two steps, such as "home shift-end", would
// repeat step by step instead. The array size must follow the row count: too small does not
// compile, too large adds value-initialized rows.
constexpr std::array<EditingRow, 33> EDITING = {{
    {HotkeyAction::MoveUpN, "up", "up", true, ""},
    {HotkeyAction::MoveDownN, "down", "down", true, ""},
    {HotkeyAction::MoveLeftN, "left", "left", true, ""},
    {HotkeyAction::MoveRightN, "right", "right", true, ""},
    {HotkeyAction::MoveLeftNWords, "ctrl-left", "opt-left", true, "ctrl-[ b"},
    {HotkeyAction::MoveRightNWords, "ctrl-right", "opt-right", true, "ctrl-[ f"},
    {HotkeyAction::MoveToLineBeginning, "home", "cmd-left", false, "ctrl-a"},
    {HotkeyAction::MoveToLineEnd, "end", "cmd-right", false, "ctrl-e"},
    {HotkeyAction::MoveToPageBeginning, "ctrl-home", "cmd-up", false, ""},
    {HotkeyAction::MoveToPageEnd, "ctrl-end", "cmd-down", false, ""},
    {HotkeyAction::SelectUpN, "shift-up", "shift-up", true, "noop"},
    {HotkeyAction::SelectDownN, "shift-down", "shift-down", true, "noop"},
    {HotkeyAction::SelectLeftN, "shift-left", "shift-left", true, "noop"},
    {HotkeyAction::SelectRightN, "shift-right", "shift-right", true, "noop"},
    {HotkeyAction::SelectLeftNWords, "shift-ctrl-left", "shift-opt-left", true, "noop"},
    {HotkeyAction::SelectRightNWords, "shift-ctrl-right", "shift-opt-right", true, "noop"},
    {HotkeyAction::SelectToLineBeginning, "shift-home", "shift-cmd-left", false, "noop"},
    {HotkeyAction::SelectToLineEnd, "shift-end", "shift-cmd-right", false, "noop"},
    {HotkeyAction::SelectToPageBeginning, "shift-ctrl-home", "shift-cmd-up", false, "noop"},
    {HotkeyAction::SelectToPageEnd, "shift-ctrl-end", "shift-cmd-down", false, "noop"},
    {HotkeyAction::SelectCurrentWord, "ctrl-left shift-ctrl-right", "opt-left shift-opt-right",
     false, "noop"},
    {HotkeyAction::SelectCurrentLine, "home shift-end", "cmd-left shift-cmd-right", false, "noop"},
    {HotkeyAction::Delete, "backspace", "backspace", false, ""},
    {HotkeyAction::ForwardDelete, "delete", "delete", false, ""},
    {HotkeyAction::DeleteWord, "ctrl-backspace", "opt-backspace", false, ""},
    {HotkeyAction::ForwardDeleteWord, "ctrl-delete", "opt-delete", false, "ctrl-[ d"},
    {HotkeyAction::DeleteToLineBeginning, "shift-home backspace", "shift-cmd-left backspace", false,
     "ctrl-u"},
    {HotkeyAction::DeleteToLineEnd, "shift-end delete", "shift-cmd-right delete", false, "ctrl-k"},
    {HotkeyAction::DeleteToPageBeginning, "shift-ctrl-home backspace", "shift-cmd-up backspace",
     false, ""},
    {HotkeyAction::DeleteToPageEnd, "shift-ctrl-end delete", "shift-cmd-down delete", false, ""},
    {HotkeyAction::DeleteLine, "end shift-home backspace", "cmd-right shift-cmd-left backspace",
     false, "ctrl-k ctrl-u"},
    {HotkeyAction::DeleteAll, "ctrl-a backspace", "cmd-a backspace", false, "noop"},
    {HotkeyAction::InsertLineBelow, "end enter", "cmd-right enter", false, ""},
}};

// Linear search shared by migrate and emacs_alternative. The returned pointer refers to the
// constant table, so it stays valid for the whole run; null means the action is not an editing
// action.
const EditingRow* editing_row(HotkeyAction action) noexcept {
    for (const EditingRow& row : EDITING)
        if (row.action == action) return &row;
    return nullptr;
}

// The name of the first parameter, by migration name.
std::string_view parameter_name(std::string_view name) noexcept {
    // The lists hold names exactly as migration_name spells them. If a spelling changes there but
    // not here, the lookup gives an empty name and migrate passes a null parameter on, so the
    // count falls back to 1 or the slot to an empty text.
    static constexpr std::array<std::string_view, 12> TIMES = {
        "move_up",         "move_down",        "move_left",         "move_right",
        "select_up",       "select_down",      "select_left",       "select_right",
        "move_left_words", "move_right_words", "select_left_words", "select_right_words"};
    static constexpr std::array<std::string_view, 6> SLOT = {
        "bind_window",    "activate_window", "clipboard_cut",
        "clipboard_copy", "clipboard_paste", "clipboard_paste_plain"};
    if (std::ranges::find(TIMES, name) != TIMES.end()) return "times";
    if (std::ranges::find(SLOT, name) != SLOT.end()) return "slot";
    if (name == "send_key") return "key";
    if (name == "hotstring") return "text";
    if (name == "wrap_selection") return "chars";
    return "";
}

// The repeat count: a non-negative whole number, 0 and anything else counting as 1. Above the
// keymap's limit of 100 a step would make the written keymap unloadable, so it is capped.
std::uint32_t repeat_count(const Json* times) {
    // The default covers a missing parameter and everything the branches below reject: a negative
    // number, a fraction or a string all leave 1.
    std::uint64_t n = 1;
    // Unsigned values are read first and as 64 bits, so a number too large for a signed integer
    // still reaches the cap instead of turning negative.
    if (times && times->is_number_unsigned())
        n = times->get<std::uint64_t>();
    else if (times && times->is_number_integer() && times->get<std::int64_t>() >= 0)
        n = static_cast<std::uint64_t>(times->get<std::int64_t>());
    if (n == 0) n = 1;
    // With the limit at 100, a count of 250 becomes 100 and is logged, while 100 itself passes
    // unchanged. The cap also comes before the cast, so narrowing to 32 bits cannot cut off
    // digits.
    if (n > velto_lib::layer_schema::MAX_REPEAT_COUNT) {
        VLOG_WARN(MIGRATION_LOG_TARGET, "migrate: repeat count {} capped at {}", n,
                  velto_lib::layer_schema::MAX_REPEAT_COUNT);
        n = velto_lib::layer_schema::MAX_REPEAT_COUNT;
    }
    return static_cast<std::uint32_t>(n);
}

// Slots are texts in the keymap, so a string is kept as it is and a whole number is written in
// decimal: 1 gives "1". A missing parameter, a fraction, a boolean or any other kind gives an
// empty slot.
std::string slot_text(const Json* slot) {
    if (!slot) return "";
    if (slot->is_string()) return slot->get<std::string>();
    if (slot->is_number_unsigned()) return std::to_string(slot->get<std::uint64_t>());
    if (slot->is_number_integer()) return std::to_string(slot->get<std::int64_t>());
    return "";
}

// Parses a table text into steps and puts the count on each of them: "up" with 3 is one step with
// repeat 3. Should a text fail to parse, the result is an empty sequence rather than an error.
std::vector<KeyStep> steps_of(std::string_view text, std::uint32_t repeat) {
    auto steps = velto_lib::layer_schema::parse_key_syntax(text);
    if (!steps) return {};  // the table's texts always parse
    for (KeyStep& step : *steps) step.repeat = repeat;
    return std::move(*steps);
}

// send_key's key set as one step, or none when it has no key, does not read, or names a code
// without a name.
std::optional<KeyStep> send_key_step(const Json& param) {
    auto set = velto_lib::key::read_key_set(param);
    // A set holding modifiers alone has nothing to press as the step's key, so it is turned down
    // together with input that cannot be read.
    if (!set || !set->key) return std::nullopt;
    const auto key = velto_lib::key::key_name(*set->key);
    if (!key) return std::nullopt;
    std::vector<std::string> modifiers;
    for (const VirtualKey code : set->modifiers) {
        // The modifiers of a key set can also carry the code of its trigger timing. That is no key
        // to hold down, so it is left out of the step.
        if (velto_lib::key::is_trigger(code)) continue;
        // System modifiers are tried first so that the left and right codes end up as one shared
        // name; other keys fall back to their own key name.
        if (auto name = system_modifier_name(code)) {
            modifiers.emplace_back(*name);
        } else if (auto other = velto_lib::key::key_name(code)) {
            modifiers.emplace_back(*other);
        } else {
            // Leaving out just the unnamed modifier would send a different key combination, so the
            // whole step is given up.
            return std::nullopt;
        }
    }
    sort_modifier_names(modifiers);
    return KeyStep{{KeyCombo{std::string(*key), std::move(modifiers)}}, 1};
}

}  // namespace

std::span<const std::string_view> emacs_terminal_apps() noexcept {
    return EMACS_APPS;
}

std::string migration_name(HotkeyAction action) {
    std::string name(velto_lib::scheme::hotkey_action_name(action));
    // These names do not follow the general rule below, so they must return before it: "Delete"
    // would otherwise become "delete" and "SendInput" would become "send_input".
    if (name == "Delete") return "delete_backward";
    if (name == "ForwardDelete") return "delete_forward";
    if (name == "DeleteWord") return "delete_word_backward";
    if (name == "ForwardDeleteWord") return "delete_word_forward";
    if (name == "SendInput") return "send_key";
    if (name == "WrapSelectedTextWithChars") return "wrap_selection";
    if (name == "ExtraClipboardCut") return "clipboard_cut";
    if (name == "ExtraClipboardCopy") return "clipboard_copy";
    if (name == "ExtraClipboardPaste") return "clipboard_paste";
    if (name == "ExtraClipboardPastePlainText") return "clipboard_paste_plain";
    // The count marker N is removed, here from inside the name. "MoveLeftNWords" has 14
    // characters, so position 8 is the N, and erasing it gives "MoveLeftWords", later
    // "move_left_words".
    if (name.ends_with("NWords"))
        name.erase(name.size() - 6, 1);
    else if (name.ends_with("N"))
        name.pop_back();
    // "MoveToLineBeginning" is shortened to "MoveToLineBegin" and ends as "move_to_line_begin".
    if (const auto at = name.find("Beginning"); at != std::string::npos)
        name.replace(at, 9, "Begin");
    std::string snake;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c >= 'A' && c <= 'Z') {
            // Each capital starts a new word, except the first character, which would otherwise
            // give a leading underscore.
            if (i > 0) snake += '_';
            snake += velto_lib::utils::ascii_lower(c);
        } else {
            snake += c;
        }
    }
    return snake;
}

// Folding both sides into one name loses the side: a 2.x binding on the right shift key alone
// matches the same keymap modifier as the left one.
std::optional<std::string_view> system_modifier_name(VirtualKey code) noexcept {
    switch (code) {
        case VirtualKey::RightCommand:
        case VirtualKey::Command:
            return "cmd";
        case VirtualKey::Shift:
        case VirtualKey::RightShift:
            return "shift";
        case VirtualKey::Option:
        case VirtualKey::RightOption:
            return "alt";
        case VirtualKey::Control:
        case VirtualKey::RightControl:
            return "ctrl";
        case VirtualKey::Function:
            return "fn";
        default:
            return std::nullopt;
    }
}

// The ranks fix the order of modifiers in a written key text. Unknown names rank 0 and so come
// first, which puts a custom modifier's alias ahead of the system ones, as in "dv-cmd-shift".
int migration_modifier_rank(std::string_view name) noexcept {
    if (name == "cmd" || name == "super") return 10;
    if (name == "shift") return 11;
    if (name == "alt") return 12;
    if (name == "ctrl") return 13;
    if (name == "fn") return 14;
    return 0;
}

void sort_modifier_names(std::vector<std::string>& names) {
    std::ranges::stable_sort(names, [](const std::string& a, const std::string& b) {
        return migration_modifier_rank(a) < migration_modifier_rank(b);
    });
    // Both sides of a modifier (shift_left and shift_right) give one name; written twice, the
    // key text would be refused by the loader as a duplicate modifier.
    std::vector<std::string> unique;
    // A search through all kept names is needed because equal names of rank 0 need not be adjacent
    // after the sort. The first occurrence stays, so shift, dv, cmd, shift becomes dv, cmd, shift.
    for (auto& name : names)
        if (std::ranges::find(unique, name) == unique.end()) unique.push_back(std::move(name));
    names = std::move(unique);
}

std::optional<std::string_view> emacs_alternative(HotkeyAction action) noexcept {
    const EditingRow* row = editing_row(action);
    if (!row || row->emacs.empty()) return std::nullopt;
    return row->emacs;
}

// Tries send_key first, then the editing table, then the remaining actions by migration name. The
// name also decides how the first parameter is read; further parameters are ignored.
ActionTagged migrate(HotkeyAction action, std::span<const Json> params, bool windows) {
    const std::string name = migration_name(action);
    if (name == "send_key" && !params.empty()) {
        if (auto step = send_key_step(params.front()))
            return ActionTagged::KeySequence{{std::move(*step)}};
        // After this warning nothing below matches send_key, so it runs on to the end, logs a
        // second warning and becomes Noop.
        VLOG_WARN(MIGRATION_LOG_TARGET,
                  "migrate: send_key param could not be downgraded to "
                  "KeyAction");
    }
    const std::string_view param = parameter_name(name);
    const Json* first = params.empty() ? nullptr : &params.front();
    const Json* times = param == "times" ? first : nullptr;
    const Json* slot = param == "slot" ? first : nullptr;

    if (const EditingRow* row = editing_row(action)) {
        // MoveLeftNWords with a first parameter of 3 gives "ctrl-left" with repeat 3 for a Windows
        // scheme and "opt-left" with repeat 3 for any other.
        const std::uint32_t n = row->repeated ? repeat_count(times) : 1;
        return ActionTagged::KeySequence{steps_of(windows ? row->windows : row->other, n)};
    }
    if (name == "hotstring") {
        const Json* text = param == "text" ? first : nullptr;
        return ActionTagged::Hotstring{text && text->is_string() ? text->get<std::string>() : ""};
    }
    if (name == "show_preferences") return ActionTagged::ShowPreferences{};
    if (name == "toggle_caps_lock") return ActionTagged::ToggleCapsLock{};
    // Two 2.x actions share one keymap action here, so the result no longer tells them apart.
    if (name == "edit_keymap" || name == "show_cheat_sheet") return ActionTagged::EditKeymap{};
    if (name == "show_app_info") return ActionTagged::ShowAppInfo{};
    if (name == "hidden_show_keyboard_map") return ActionTagged::HiddenShowKeyboardMap{};
    if (name == "bind_window") return ActionTagged::BindWindow{slot_text(slot)};
    if (name == "activate_window") return ActionTagged::ActivateWindow{slot_text(slot)};
    if (name == "clipboard_cut") return ActionTagged::ClipboardCut{slot_text(slot)};
    if (name == "clipboard_copy") return ActionTagged::ClipboardCopy{slot_text(slot)};
    if (name == "clipboard_paste") return ActionTagged::ClipboardPaste{slot_text(slot)};
    if (name == "clipboard_paste_plain") return ActionTagged::ClipboardPastePlain{slot_text(slot)};
    VLOG_WARN(MIGRATION_LOG_TARGET, "migrate: unknown action '{}' — Noop", name);
    return ActionTagged::Noop{};
}

}  // namespace velto_engine::scheme_conversion
