/*
 * Builds the built-in hotkey schemes as plain values. The Mac and Windows schemes share one
 * constant table, whose rows name their chords without fixing the scheme's modifier;
 * build_key_scheme expands each row with Command or Option into a key set, an action and its
 * parameters. The hidden scheme bypasses the table and lists its own settings. Both ways start
 * from the same defaults, set in common, and nothing is kept between calls, so a caller may change
 * the scheme it gets.
 */
#include "velto-lib/scheme/built_in_key_scheme.hpp"

#include <array>
#include <optional>

namespace velto_lib::scheme {
namespace {

using A = HotkeyAction;
using K = VirtualKey;

// The chord of a row: caps, with Tap, shift_left and the scheme's modifier M as listed.
enum class Mods : std::uint8_t { C, CT, CS, CM, CSM };

// What a row's params hold: nothing, a repeat count or window slot (a number), a clipboard slot
// (a text such as "1"), or the key set of enter to send.
enum class P : std::uint8_t { none, count, slot, send_enter };

// One shortcut, before the scheme's modifier is known. The table's length is written out beside it
// and must change with the rows: too small a number does not compile, but too large a one does,
// and adds value-initialised rows that mean plain caps without a key.
struct Row {
    Mods mods;
    // Empty when the chord consists of modifiers alone, as in the first row, where caps with Tap
    // toggles caps lock.
    std::optional<VirtualKey> key;
    HotkeyAction action;
    P params;
    // Read for count and slot only; rows of the other kinds carry 0.
    int n;
};

// The pattern: a count of 1 on plain caps becomes 5 with caps + M; t, z, m and comma carry 20 and
// 50; on the digits caps + M binds window slots 1 to 10 (0 is slot 10) and plain caps activates
// them; x, c and v use clipboard slot "1" with caps and "2" with caps + M.
constexpr std::array<Row, 85> ROWS = {{
    {Mods::CT, std::nullopt, A::ToggleCapsLock, P::none, 0},
    {Mods::CS, K::ANSI_Comma, A::ShowPreferences, P::none, 0},
    {Mods::CS, K::ANSI_Slash, A::EditKeymap, P::none, 0},
    {Mods::C, K::Space, A::SendInput, P::send_enter, 0},
    {Mods::C, K::ANSI_E, A::MoveUpN, P::count, 1},
    {Mods::C, K::ANSI_D, A::MoveDownN, P::count, 1},
    {Mods::C, K::ANSI_S, A::MoveLeftN, P::count, 1},
    {Mods::C, K::ANSI_F, A::MoveRightN, P::count, 1},
    {Mods::CM, K::ANSI_E, A::MoveUpN, P::count, 5},
    {Mods::CM, K::ANSI_D, A::MoveDownN, P::count, 5},
    {Mods::CM, K::ANSI_S, A::MoveLeftN, P::count, 5},
    {Mods::CM, K::ANSI_F, A::MoveRightN, P::count, 5},
    {Mods::C, K::ANSI_T, A::MoveUpN, P::count, 20},
    {Mods::C, K::ANSI_Z, A::MoveDownN, P::count, 20},
    {Mods::CM, K::ANSI_T, A::MoveUpN, P::count, 50},
    {Mods::CM, K::ANSI_Z, A::MoveDownN, P::count, 50},
    {Mods::C, K::ANSI_A, A::MoveLeftNWords, P::count, 1},
    {Mods::C, K::ANSI_G, A::MoveRightNWords, P::count, 1},
    {Mods::CM, K::ANSI_A, A::MoveLeftNWords, P::count, 5},
    {Mods::CM, K::ANSI_G, A::MoveRightNWords, P::count, 5},
    {Mods::C, K::ANSI_P, A::MoveToLineBeginning, P::none, 0},
    {Mods::C, K::ANSI_Semicolon, A::MoveToLineEnd, P::none, 0},
    {Mods::CM, K::ANSI_P, A::MoveToPageBeginning, P::none, 0},
    {Mods::CM, K::ANSI_Semicolon, A::MoveToPageEnd, P::none, 0},
    {Mods::C, K::ANSI_I, A::SelectUpN, P::count, 1},
    {Mods::C, K::ANSI_K, A::SelectDownN, P::count, 1},
    {Mods::C, K::ANSI_J, A::SelectLeftN, P::count, 1},
    {Mods::C, K::ANSI_L, A::SelectRightN, P::count, 1},
    {Mods::CM, K::ANSI_I, A::SelectUpN, P::count, 5},
    {Mods::CM, K::ANSI_K, A::SelectDownN, P::count, 5},
    {Mods::CM, K::ANSI_J, A::SelectLeftN, P::count, 5},
    {Mods::CM, K::ANSI_L, A::SelectRightN, P::count, 5},
    {Mods::C, K::ANSI_M, A::SelectUpN, P::count, 20},
    {Mods::C, K::ANSI_Comma, A::SelectDownN, P::count, 20},
    {Mods::CM, K::ANSI_M, A::SelectUpN, P::count, 50},
    {Mods::CM, K::ANSI_Comma, A::SelectDownN, P::count, 50},
    {Mods::C, K::ANSI_H, A::SelectLeftNWords, P::count, 1},
    {Mods::C, K::ANSI_Period, A::SelectRightNWords, P::count, 1},
    {Mods::CM, K::ANSI_H, A::SelectLeftNWords, P::count, 5},
    {Mods::CM, K::ANSI_Period, A::SelectRightNWords, P::count, 5},
    {Mods::C, K::ANSI_N, A::SelectCurrentWord, P::none, 0},
    {Mods::CM, K::ANSI_N, A::SelectCurrentLine, P::none, 0},
    {Mods::C, K::ANSI_U, A::SelectToLineBeginning, P::none, 0},
    {Mods::C, K::ANSI_O, A::SelectToLineEnd, P::none, 0},
    {Mods::CM, K::ANSI_U, A::SelectToPageBeginning, P::none, 0},
    {Mods::CM, K::ANSI_O, A::SelectToPageEnd, P::none, 0},
    {Mods::C, K::ANSI_W, A::Delete, P::none, 0},
    {Mods::C, K::ANSI_R, A::ForwardDelete, P::none, 0},
    {Mods::CM, K::ANSI_W, A::DeleteWord, P::none, 0},
    {Mods::CM, K::ANSI_R, A::ForwardDeleteWord, P::none, 0},
    {Mods::C, K::ANSI_LeftBracket, A::DeleteToLineBeginning, P::none, 0},
    {Mods::C, K::ANSI_Slash, A::DeleteToLineEnd, P::none, 0},
    {Mods::CM, K::ANSI_LeftBracket, A::DeleteToPageBeginning, P::none, 0},
    {Mods::CM, K::ANSI_Slash, A::DeleteToPageEnd, P::none, 0},
    {Mods::C, K::Delete, A::DeleteLine, P::none, 0},
    {Mods::CM, K::Delete, A::DeleteAll, P::none, 0},
    {Mods::C, K::Return, A::InsertLineBelow, P::none, 0},
    {Mods::CM, K::ANSI_1, A::BindWindow, P::count, 1},
    {Mods::C, K::ANSI_1, A::ActivateWindow, P::count, 1},
    {Mods::CM, K::ANSI_2, A::BindWindow, P::count, 2},
    {Mods::C, K::ANSI_2, A::ActivateWindow, P::count, 2},
    {Mods::CM, K::ANSI_3, A::BindWindow, P::count, 3},
    {Mods::C, K::ANSI_3, A::ActivateWindow, P::count, 3},
    {Mods::CM, K::ANSI_4, A::BindWindow, P::count, 4},
    {Mods::C, K::ANSI_4, A::ActivateWindow, P::count, 4},
    {Mods::CM, K::ANSI_5, A::BindWindow, P::count, 5},
    {Mods::C, K::ANSI_5, A::ActivateWindow, P::count, 5},
    {Mods::CM, K::ANSI_6, A::BindWindow, P::count, 6},
    {Mods::C, K::ANSI_6, A::ActivateWindow, P::count, 6},
    {Mods::CM, K::ANSI_7, A::BindWindow, P::count, 7},
    {Mods::C, K::ANSI_7, A::ActivateWindow, P::count, 7},
    {Mods::CM, K::ANSI_8, A::BindWindow, P::count, 8},
    {Mods::C, K::ANSI_8, A::ActivateWindow, P::count, 8},
    {Mods::CM, K::ANSI_9, A::BindWindow, P::count, 9},
    {Mods::C, K::ANSI_9, A::ActivateWindow, P::count, 9},
    {Mods::CM, K::ANSI_0, A::BindWindow, P::count, 10},
    {Mods::C, K::ANSI_0, A::ActivateWindow, P::count, 10},
    {Mods::C, K::ANSI_X, A::ExtraClipboardCut, P::slot, 1},
    {Mods::C, K::ANSI_C, A::ExtraClipboardCopy, P::slot, 1},
    {Mods::C, K::ANSI_V, A::ExtraClipboardPaste, P::slot, 1},
    {Mods::CS, K::ANSI_V, A::ExtraClipboardPastePlainText, P::slot, 1},
    {Mods::CM, K::ANSI_X, A::ExtraClipboardCut, P::slot, 2},
    {Mods::CM, K::ANSI_C, A::ExtraClipboardCopy, P::slot, 2},
    {Mods::CM, K::ANSI_V, A::ExtraClipboardPaste, P::slot, 2},
    {Mods::CSM, K::ANSI_V, A::ExtraClipboardPastePlainText, P::slot, 2},
}};

// Spells out a row's chord as a set of keys. Only CM and CSM use `m`, so the C, CT and CS rows
// come out the same in both schemes. `m` has to differ from CapsLock and Shift: as a set drops
// duplicates, Shift would turn CSM into CS, and the two plain-text paste rows on V would claim the
// same chord.
std::set<VirtualKey> modifiers(Mods mods, VirtualKey m) {
    switch (mods) {
        case Mods::C:
            return {K::CapsLock};
        case Mods::CT:
            return {K::CapsLock, K::Tap};
        case Mods::CS:
            return {K::CapsLock, K::Shift};
        case Mods::CM:
            return {K::CapsLock, m};
        case Mods::CSM:
            return {K::CapsLock, K::Shift, m};
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new enumerator lacks its case.
    return {K::CapsLock};
}

// Builds the parameter list of a row's action. The JSON type depends on the kind: count with 5
// gives the number 5, while slot with 1 gives the text "1", so a slot row marked as count would
// pass a different type to its action. Kind none gives an empty list, not a list holding 0.
std::vector<Json> params(P kind, int n) {
    switch (kind) {
        case P::none:
            return {};
        case P::count:
            return {Json(n)};
        case P::slot:
            return {Json(std::to_string(n))};
        case P::send_enter:
            // Return without modifiers, passed through the key set serializer so that it fits in
            // the JSON list like the other parameters.
            return {key::serialize_key_set(KeySet{K::Return, {}})};
    }
    return {};
}

// Sets what the built-in schemes have in common. key_settings is left for the caller to fill, and
// the version is a parameter because the table's schemes and the hidden one carry different
// versions.
HotkeyScheme common(std::string name_id, HotkeySchemeVersion version) {
    HotkeyScheme scheme;
    scheme.name_id = std::move(name_id);
    scheme.desc = "";
    scheme.version = version;
    scheme.effective_scopes = default_effective_scopes();
    scheme.scheme_type = HotkeySchemeType::BuiltIn;
    scheme.extra_modifier_keys = default_extra_modifier_keys();
    return scheme;
}

HotkeyScheme hidden_scheme() {
    HotkeyScheme scheme =
        common(std::string(HIDDEN_SCHEME_NAME_ID), HotkeySchemeVersion::V20190601);
    // All five modifiers must be held together with the key. A table row expands to at most three,
    // so these two chords cannot collide with one from the table.
    const std::set<VirtualKey> chord = {K::CapsLock, K::Shift, K::Command, K::Option, K::Control};
    scheme.key_settings = {
        {KeySet{K::ANSI_W, chord}, A::ShowAppInfo, {}},
        {KeySet{K::ANSI_K, chord}, A::HiddenShowKeyboardMap, {}},
    };
    return scheme;
}

}  // namespace

// The texts are literals, so the view stays valid for the whole run. They are separate from the
// name ids that the schemes themselves carry. A value outside the enumerators is named "Hidden",
// which matches the scheme that built_in_key_scheme_by_kind returns for it.
std::string_view name(BuiltInKeySchemeKind kind) noexcept {
    switch (kind) {
        case BuiltInKeySchemeKind::Mac:
            return "Mac";
        case BuiltInKeySchemeKind::Windows:
            return "Windows";
        case BuiltInKeySchemeKind::Hidden:
            return "Hidden";
    }
    return "Hidden";
}

// Expands the table with the given modifier, one setting per row and in table order. The row of
// CM, E, MoveUpN and count 5 becomes caps + Command + E with the parameter 5 when `modifier` is
// Command, and caps + Option + E with the same parameter when it is Option. A change to a row
// therefore reaches both schemes.
HotkeyScheme build_key_scheme(std::string name_id, VirtualKey modifier) {
    HotkeyScheme scheme = common(std::move(name_id), HotkeySchemeVersion::V20240427);
    scheme.key_settings.reserve(ROWS.size());
    for (const Row& row : ROWS)
        scheme.key_settings.push_back({KeySet{row.key, modifiers(row.mods, modifier)}, row.action,
                                       params(row.params, row.n)});
    return scheme;
}

// Pairs each kind with its name id and modifier, and builds the scheme anew on every call. Mac and
// Windows differ in just these two arguments.
HotkeyScheme built_in_key_scheme_by_kind(BuiltInKeySchemeKind kind) {
    switch (kind) {
        case BuiltInKeySchemeKind::Mac:
            return build_key_scheme(std::string(MAC_SCHEME_NAME_ID), K::Command);
        case BuiltInKeySchemeKind::Windows:
            return build_key_scheme(std::string(WINDOWS_SCHEME_NAME_ID), K::Option);
        case BuiltInKeySchemeKind::Hidden:
            return hidden_scheme();
    }
    // A value outside the enumerators falls back to the hidden scheme, so the caller still gets a
    // complete one.
    return hidden_scheme();
}

// Returns the Windows scheme first, then the Mac one. The hidden scheme is left out on purpose of
// the list's callers: whoever needs it has to ask for it by kind.
std::vector<HotkeyScheme> built_in_key_schemes() {
    return {built_in_key_scheme_by_kind(BuiltInKeySchemeKind::Windows),
            built_in_key_scheme_by_kind(BuiltInKeySchemeKind::Mac)};
}

}  // namespace velto_lib::scheme
