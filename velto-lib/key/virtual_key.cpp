// virtual_key.cpp -- the key table and the constant-time lookups built from it at compile time.
#include "velto-lib/key/virtual_key.hpp"

#include <algorithm>
#include <limits>

#include "velto-lib/key/oem_key_map.hpp"

namespace velto_lib::key {
namespace {

// Translates between key codes, key names, enumerator names and Windows virtual keys, with KEYS as
// the one source of the pairs. INDEX_BY_CODE, KEYS_BY_NAME and CODE_BY_VK are derived from it at
// compile time, so a lookup costs an index or a binary search. Lookups that start from a code go
// through entry_of; those from a name search KEYS_BY_NAME. Virtual keys go through vk_of_key and
// key_of_vk, which leave the layout keys to an OemKeyMap, either the caller's or the process's.
struct KeyEntry {
    VirtualKey key;
    std::string_view enumerator;
    std::string_view name;  // empty: the code has no key name
    std::uint16_t vk;       // 0: cannot be sent; for a layout key, its default virtual key
    // Must agree with OEM_KEY_DEFAULTS: sending asks this flag, receiving asks is_layout_vk. A
    // flagged row whose default were absent there would come back as no key, because CODE_BY_VK
    // skips it.
    bool layout;            // the virtual key follows the keyboard layout
};

// In the order of the enumerators.
constexpr KeyEntry KEYS[] = {
    {VirtualKey::ANSI_A, "ANSI_A", "a", 0x41, false},
    {VirtualKey::ANSI_S, "ANSI_S", "s", 0x53, false},
    {VirtualKey::ANSI_D, "ANSI_D", "d", 0x44, false},
    {VirtualKey::ANSI_F, "ANSI_F", "f", 0x46, false},
    {VirtualKey::ANSI_H, "ANSI_H", "h", 0x48, false},
    {VirtualKey::ANSI_G, "ANSI_G", "g", 0x47, false},
    {VirtualKey::ANSI_Z, "ANSI_Z", "z", 0x5A, false},
    {VirtualKey::ANSI_X, "ANSI_X", "x", 0x58, false},
    {VirtualKey::ANSI_C, "ANSI_C", "c", 0x43, false},
    {VirtualKey::ANSI_V, "ANSI_V", "v", 0x56, false},
    {VirtualKey::ANSI_B, "ANSI_B", "b", 0x42, false},
    {VirtualKey::ANSI_Q, "ANSI_Q", "q", 0x51, false},
    {VirtualKey::ANSI_W, "ANSI_W", "w", 0x57, false},
    {VirtualKey::ANSI_E, "ANSI_E", "e", 0x45, false},
    {VirtualKey::ANSI_R, "ANSI_R", "r", 0x52, false},
    {VirtualKey::ANSI_Y, "ANSI_Y", "y", 0x59, false},
    {VirtualKey::ANSI_T, "ANSI_T", "t", 0x54, false},
    {VirtualKey::ANSI_1, "ANSI_1", "1", 0x31, false},
    {VirtualKey::ANSI_2, "ANSI_2", "2", 0x32, false},
    {VirtualKey::ANSI_3, "ANSI_3", "3", 0x33, false},
    {VirtualKey::ANSI_4, "ANSI_4", "4", 0x34, false},
    {VirtualKey::ANSI_6, "ANSI_6", "6", 0x36, false},
    {VirtualKey::ANSI_5, "ANSI_5", "5", 0x35, false},
    {VirtualKey::ANSI_Equal, "ANSI_Equal", "=", 0xBB, false},
    {VirtualKey::ANSI_9, "ANSI_9", "9", 0x39, false},
    {VirtualKey::ANSI_7, "ANSI_7", "7", 0x37, false},
    {VirtualKey::ANSI_Minus, "ANSI_Minus", "minus", 0xBD, false},
    {VirtualKey::ANSI_8, "ANSI_8", "8", 0x38, false},
    {VirtualKey::ANSI_0, "ANSI_0", "0", 0x30, false},
    {VirtualKey::ANSI_RightBracket, "ANSI_RightBracket", "]", 0xDD, true},
    {VirtualKey::ANSI_O, "ANSI_O", "o", 0x4F, false},
    {VirtualKey::ANSI_U, "ANSI_U", "u", 0x55, false},
    {VirtualKey::ANSI_LeftBracket, "ANSI_LeftBracket", "[", 0xDB, true},
    {VirtualKey::ANSI_I, "ANSI_I", "i", 0x49, false},
    {VirtualKey::ANSI_P, "ANSI_P", "p", 0x50, false},
    {VirtualKey::ANSI_L, "ANSI_L", "l", 0x4C, false},
    {VirtualKey::ANSI_J, "ANSI_J", "j", 0x4A, false},
    {VirtualKey::ANSI_Quote, "ANSI_Quote", "'", 0xDE, true},
    {VirtualKey::ANSI_K, "ANSI_K", "k", 0x4B, false},
    {VirtualKey::ANSI_Semicolon, "ANSI_Semicolon", ";", 0xBA, true},
    {VirtualKey::ANSI_Backslash, "ANSI_Backslash", "backslash", 0xDC, true},
    {VirtualKey::ANSI_Comma, "ANSI_Comma", ",", 0xBC, false},
    {VirtualKey::ANSI_Slash, "ANSI_Slash", "/", 0xBF, true},
    {VirtualKey::ANSI_N, "ANSI_N", "n", 0x4E, false},
    {VirtualKey::ANSI_M, "ANSI_M", "m", 0x4D, false},
    {VirtualKey::ANSI_Period, "ANSI_Period", ".", 0xBE, false},
    {VirtualKey::ANSI_Grave, "ANSI_Grave", "backtick", 0xC0, true},
    {VirtualKey::ANSI_KeypadDecimal, "ANSI_KeypadDecimal", "kp_decimal", 0x6E, false},
    {VirtualKey::ANSI_KeypadMultiply, "ANSI_KeypadMultiply", "kp_multiply", 0x6A, false},
    {VirtualKey::ANSI_KeypadPlus, "ANSI_KeypadPlus", "kp_plus", 0x6B, false},
    {VirtualKey::ANSI_KeypadClear, "ANSI_KeypadClear", "kp_clear", 0x0C, false},
    {VirtualKey::ANSI_KeypadDivide, "ANSI_KeypadDivide", "kp_divide", 0x6F, false},
    {VirtualKey::ANSI_KeypadEnter, "ANSI_KeypadEnter", "kp_enter", 0x0D, false},
    {VirtualKey::ANSI_KeypadMinus, "ANSI_KeypadMinus", "kp_minus", 0x6D, false},
    {VirtualKey::ANSI_KeypadEquals, "ANSI_KeypadEquals", "kp_equal", 0x0D, false},
    {VirtualKey::ANSI_Keypad0, "ANSI_Keypad0", "kp_0", 0x60, false},
    {VirtualKey::ANSI_Keypad1, "ANSI_Keypad1", "kp_1", 0x61, false},
    {VirtualKey::ANSI_Keypad2, "ANSI_Keypad2", "kp_2", 0x62, false},
    {VirtualKey::ANSI_Keypad3, "ANSI_Keypad3", "kp_3", 0x63, false},
    {VirtualKey::ANSI_Keypad4, "ANSI_Keypad4", "kp_4", 0x64, false},
    {VirtualKey::ANSI_Keypad5, "ANSI_Keypad5", "kp_5", 0x65, false},
    {VirtualKey::ANSI_Keypad6, "ANSI_Keypad6", "kp_6", 0x66, false},
    {VirtualKey::ANSI_Keypad7, "ANSI_Keypad7", "kp_7", 0x67, false},
    {VirtualKey::ANSI_Keypad8, "ANSI_Keypad8", "kp_8", 0x68, false},
    {VirtualKey::ANSI_Keypad9, "ANSI_Keypad9", "kp_9", 0x69, false},
    {VirtualKey::Return, "Return", "enter", 0x0D, false},
    {VirtualKey::Tab, "Tab", "tab", 0x09, false},
    {VirtualKey::Space, "Space", "space", 0x20, false},
    {VirtualKey::Delete, "Delete", "backspace", 0x08, false},
    {VirtualKey::Escape, "Escape", "esc", 0x1B, false},
    {VirtualKey::Command, "Command", "super_left", 0x5B, false},
    {VirtualKey::Shift, "Shift", "shift_left", 0xA0, false},
    {VirtualKey::CapsLock, "CapsLock", "caps", 0x14, false},
    {VirtualKey::Option, "Option", "alt_left", 0x12, false},
    {VirtualKey::Control, "Control", "ctrl_left", 0x11, false},
    {VirtualKey::RightCommand, "RightCommand", "super_right", 0x5C, false},
    {VirtualKey::RightShift, "RightShift", "shift_right", 0xA1, false},
    {VirtualKey::RightOption, "RightOption", "alt_right", 0xA5, false},
    {VirtualKey::RightControl, "RightControl", "ctrl_right", 0xA3, false},
    {VirtualKey::Function, "Function", "", 0, false},
    {VirtualKey::F17, "F17", "f17", 0x80, false},
    {VirtualKey::VolumeUp, "VolumeUp", "vol_up", 0xAF, false},
    {VirtualKey::VolumeDown, "VolumeDown", "vol_down", 0xAE, false},
    {VirtualKey::Mute, "Mute", "mute", 0xAD, false},
    {VirtualKey::F18, "F18", "f18", 0x81, false},
    {VirtualKey::F19, "F19", "f19", 0x82, false},
    {VirtualKey::F20, "F20", "f20", 0x83, false},
    {VirtualKey::F5, "F5", "f5", 0x74, false},
    {VirtualKey::F6, "F6", "f6", 0x75, false},
    {VirtualKey::F7, "F7", "f7", 0x76, false},
    {VirtualKey::F3, "F3", "f3", 0x72, false},
    {VirtualKey::F8, "F8", "f8", 0x77, false},
    {VirtualKey::F9, "F9", "f9", 0x78, false},
    {VirtualKey::F11, "F11", "f11", 0x7A, false},
    {VirtualKey::F13, "F13", "f13", 0x7C, false},
    {VirtualKey::F16, "F16", "f16", 0x7F, false},
    {VirtualKey::F14, "F14", "f14", 0x7D, false},
    {VirtualKey::F10, "F10", "f10", 0x79, false},
    {VirtualKey::F12, "F12", "f12", 0x7B, false},
    {VirtualKey::F15, "F15", "f15", 0x7E, false},
    {VirtualKey::Help, "Help", "help", 0x2F, false},
    {VirtualKey::Home, "Home", "home", 0x24, false},
    {VirtualKey::PageUp, "PageUp", "pageup", 0x21, false},
    {VirtualKey::ForwardDelete, "ForwardDelete", "delete", 0x2E, false},
    {VirtualKey::F4, "F4", "f4", 0x73, false},
    {VirtualKey::End, "End", "end", 0x23, false},
    {VirtualKey::F2, "F2", "f2", 0x71, false},
    {VirtualKey::PageDown, "PageDown", "pagedown", 0x22, false},
    {VirtualKey::F1, "F1", "f1", 0x70, false},
    {VirtualKey::LeftArrow, "LeftArrow", "left", 0x25, false},
    {VirtualKey::RightArrow, "RightArrow", "right", 0x27, false},
    {VirtualKey::DownArrow, "DownArrow", "down", 0x28, false},
    {VirtualKey::UpArrow, "UpArrow", "up", 0x26, false},
    {VirtualKey::ISO_Section, "ISO_Section", "iso_section", 0, false},
    {VirtualKey::JIS_Yen, "JIS_Yen", "jis_yen", 0, false},
    {VirtualKey::JIS_Underscore, "JIS_Underscore", "jis_underscore", 0, false},
    {VirtualKey::JIS_KeypadComma, "JIS_KeypadComma", "jis_kp_comma", 0, false},
    {VirtualKey::JIS_Eisu, "JIS_Eisu", "jis_eisu", 0, false},
    {VirtualKey::JIS_Kana, "JIS_Kana", "jis_kana", 0x15, false},
    {VirtualKey::Tap, "Tap", "", 0, false},
    {VirtualKey::LongPress, "LongPress", "", 0, false},
    {VirtualKey::KeyDown, "KeyDown", "", 0, false},
};
// Each code needs exactly one row. This checks the count; a repeated code would overwrite the
// earlier row's slot in INDEX_BY_CODE and leave another code without one.
static_assert(std::size(KEYS) == VIRTUAL_KEY_COUNT);

// Tap, LongPress and KeyDown are 4096 to 4098 without a gap, which the `+ 3` in INDEX_BY_CODE and
// entry_of relies on; a fourth trigger needs both raised.
constexpr std::uint32_t FIRST_TRIGGER = code(VirtualKey::Tap);
constexpr std::uint32_t PLAIN_CODE_LIMIT = 127;  // key codes are 0..126
// 255 can mark an empty slot because neither use reaches it: row indexes end at 121 and plain
// codes at 126.
constexpr std::uint8_t NONE = std::numeric_limits<std::uint8_t>::max();

// Index into KEYS by code: plain codes directly, the trigger codes after them.
constexpr std::array<std::uint8_t, PLAIN_CODE_LIMIT + 3> INDEX_BY_CODE = [] {
    std::array<std::uint8_t, PLAIN_CODE_LIMIT + 3> index{};
    // Zero is a valid row, ANSI_A, so gaps such as code 52 have to be marked before the rows are
    // filled in.
    index.fill(NONE);
    for (std::size_t i = 0; i < std::size(KEYS); ++i) {
        const std::uint32_t c = code(KEYS[i].key);
        // Folding the triggers down keeps the array at 130 slots instead of 4099: LongPress, 4097,
        // goes to slot 127 + (4097 - 4096) = 128. entry_of must use the same formula.
        index[c < FIRST_TRIGGER ? c : PLAIN_CODE_LIMIT + (c - FIRST_TRIGGER)] =
            static_cast<std::uint8_t>(i);
    }
    return index;
}();

// Takes any number, so callers need no range check of their own. Null means that the code has no
// row in KEYS.
constexpr const KeyEntry* entry_of(std::uint32_t c) noexcept {
    std::size_t slot = 0;
    if (c < PLAIN_CODE_LIMIT) {
        slot = c;
    } else if (c >= FIRST_TRIGGER && c < FIRST_TRIGGER + 3) {
        slot = PLAIN_CODE_LIMIT + (c - FIRST_TRIGGER);
    } else {
        // 127 to 4095 and everything from 4099 up, so NO_KEY_CODE ends here too.
        return nullptr;
    }
    const std::uint8_t i = INDEX_BY_CODE[slot];
    return i == NONE ? nullptr : &KEYS[i];
}

struct NamedKey {
    std::string_view name;
    VirtualKey key;
};
// The 122 rows less the four with an empty name: Function, Tap, LongPress and KeyDown. It has to
// change with the table. Too small, and the fill runs past the array, which stops the build; one
// too large, and a leftover element with an empty name would make key_from_name("") return code 0,
// ANSI_A.
constexpr std::size_t NAMED_KEY_COUNT = 118;

// Sorted by name for a binary search; names are unique, so this holds the same pairs as a map
// filled in the declared order.
constexpr std::array<NamedKey, NAMED_KEY_COUNT> KEYS_BY_NAME = [] {
    std::array<NamedKey, NAMED_KEY_COUNT> named{};
    std::size_t n = 0;
    for (const KeyEntry& e : KEYS) {
        if (!e.name.empty()) named[n++] = {e.name, e.key};
    }
    std::sort(named.begin(), named.end(),
              [](const NamedKey& a, const NamedKey& b) { return a.name < b.name; });
    return named;
}();
// Sorting puts equal names side by side, so comparing neighbours is enough. Of two equal names
// lower_bound would find just the first, and the other key could not be reached by name.
static_assert(std::adjacent_find(KEYS_BY_NAME.begin(), KEYS_BY_NAME.end(),
                                 [](const NamedKey& a, const NamedKey& b) {
                                     return a.name == b.name;
                                 }) == KEYS_BY_NAME.end(),
              "key names are unique");

// Virtual key to code for every fixed virtual key; the layout keys are left to the layout map.
// Where several codes send one virtual key, the hook sees the main key ("enter", not "kp_enter").
constexpr std::array<std::uint8_t, 256> CODE_BY_VK = [] {
    std::array<std::uint8_t, 256> by_vk{};
    by_vk.fill(NONE);
    for (const KeyEntry& e : KEYS) {
        // Skipping 0 also keeps out the triggers, whose codes would not fit the 8-bit cast below.
        // Skipping the two keypad rows gives 0x0D to Return wherever its row stands, so
        // ANSI_KeypadEnter, sent as 0x0D, comes back as Return.
        if (e.vk == 0 || e.layout || e.key == VirtualKey::ANSI_KeypadEnter ||
            e.key == VirtualKey::ANSI_KeypadEquals) {
            continue;
        }
        by_vk[e.vk] = static_cast<std::uint8_t>(code(e.key));
    }
    // The generic and the other-side forms the hook also receives for the left modifiers.
    by_vk[0x10] = code(VirtualKey::Shift);             // VK_SHIFT
    // The rows of Control and Option hold the generic 0x11 and 0x12, so their sided forms are
    // added here; Shift's row holds the sided 0xA0, so its generic form is added instead.
    by_vk[0xA2] = code(VirtualKey::Control);           // VK_LCONTROL
    by_vk[0xA4] = code(VirtualKey::Option);            // VK_LMENU
    by_vk[0xFE] = code(VirtualKey::ANSI_KeypadClear);  // VK_OEM_CLEAR
    return by_vk;
}();

// Scans the constant defaults and not the layout map, so an ordinary virtual key is ruled out
// without building the map.
constexpr bool is_layout_vk(std::uint16_t vk) noexcept {
    return std::any_of(OEM_KEY_DEFAULTS.begin(), OEM_KEY_DEFAULTS.end(),
                       [vk](const OemKeyDefault& d) { return d.vk == vk; });
}

// `oem` is only called for the seven layout keys, so the first ordinary key never waits for the
// process's layout map to be built.
template <class GetOem>
std::optional<std::uint16_t> vk_of_key(VirtualKey key, GetOem&& oem) {
    const KeyEntry* e = entry_of(code(key));
    if (!e || e->vk == 0) return std::nullopt;
    // ANSI_A returns 0x41 from its row without calling `oem`; ANSI_Semicolon returns what the map
    // answers, and its own 0xBA serves here only as a non-zero value.
    if (e->layout) return oem().vk_of(key);
    return e->vk;
}

// The way back from vk_of_key, though not its exact inverse: several virtual keys can give one
// key, as 0x11 and 0xA2 both give Control.
template <class GetOem>
std::optional<VirtualKey> key_of_vk(std::uint16_t vk, GetOem&& oem) {
    // Has to come first: CODE_BY_VK holds nothing for the layout keys, so looking there first
    // would report them as unknown.
    if (is_layout_vk(vk)) return oem().key_of(vk);
    if (vk >= CODE_BY_VK.size()) return std::nullopt;
    const std::uint8_t c = CODE_BY_VK[vk];
    if (c == NONE) return std::nullopt;
    return static_cast<VirtualKey>(c);
}

}  // namespace

// Constant-initialised, so other files may use it during their own static initialisation.
constinit const std::array<VirtualKey, VIRTUAL_KEY_COUNT> ALL_VIRTUAL_KEYS = [] {
    std::array<VirtualKey, VIRTUAL_KEY_COUNT> all{};
    // The row order of KEYS becomes the order its users see. The count check on KEYS ensures that
    // no element is left at 0, a second ANSI_A.
    for (std::size_t i = 0; i < std::size(KEYS); ++i) all[i] = KEYS[i].key;
    return all;
}();

// The key is taken from the row, not cast from `c`, so an unknown number cannot become a
// VirtualKey: 52 gives InvalidKeyCode{52}, which hands the number back to the caller.
std::expected<VirtualKey, InvalidKeyCode> key_from_code(std::uint32_t c) noexcept {
    if (const KeyEntry* e = entry_of(c)) return e->key;
    return std::unexpected(InvalidKeyCode{c});
}

std::string_view enumerator_name(VirtualKey key) noexcept {
    const KeyEntry* e = entry_of(code(key));
    return e ? e->enumerator : std::string_view{};
}

std::optional<std::string_view> key_name(VirtualKey key) noexcept {
    const KeyEntry* e = entry_of(code(key));
    if (!e || e->name.empty()) return std::nullopt;
    return e->name;
}

std::optional<VirtualKey> key_from_name(std::string_view name) noexcept {
    const auto it =
        std::lower_bound(KEYS_BY_NAME.begin(), KEYS_BY_NAME.end(), name,
                         [](const NamedKey& k, std::string_view n) { return k.name < n; });
    // lower_bound gives the first name not below `name`, which need not be equal: "ctrl" lands on
    // "ctrl_left" and is refused. The end test comes first because a text such as "zoom" sorts
    // after the last name, "z", and leaves no element to read.
    if (it == KEYS_BY_NAME.end() || it->name != name) return std::nullopt;
    return it->key;
}

// Works with the map passed in and leaves the process's one alone. The lambda returns a reference,
// so `oem` is not copied.
std::optional<std::uint16_t> key_to_vk(VirtualKey key, const OemKeyMap& oem) noexcept {
    return vk_of_key(key, [&oem]() -> const OemKeyMap& { return oem; });
}

std::optional<VirtualKey> vk_to_key(std::uint16_t vk, const OemKeyMap& oem) noexcept {
    return key_of_vk(vk, [&oem]() -> const OemKeyMap& { return oem; });
}

std::optional<std::uint16_t> key_to_vk(VirtualKey key) {
    // oem_key_map is handed over uncalled, so vk_of_key can leave it alone for an ordinary key.
    return vk_of_key(key, oem_key_map);
}

std::optional<VirtualKey> vk_to_key(std::uint16_t vk) {
    return key_of_vk(vk, oem_key_map);
}

}  // namespace velto_lib::key
