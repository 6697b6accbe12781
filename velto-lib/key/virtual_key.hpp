// virtual_key.hpp -- key codes (macOS virtual-key numbering on every platform), their key names
// and their mapping to and from Windows virtual keys. Any thread; the lookups allocate nothing
// and are meant for the key path.
#pragma once

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

namespace velto_lib::key {

// Only the 122 valid codes are ever made into a VirtualKey (through `key_from_code` or these
// enumerators). The enumerators keep one fixed order, which the key table follows.
enum class VirtualKey : std::uint32_t {
    ANSI_A = 0,
    ANSI_S = 1,
    ANSI_D = 2,
    ANSI_F = 3,
    ANSI_H = 4,
    ANSI_G = 5,
    ANSI_Z = 6,
    ANSI_X = 7,
    ANSI_C = 8,
    ANSI_V = 9,
    ANSI_B = 11,
    ANSI_Q = 12,
    ANSI_W = 13,
    ANSI_E = 14,
    ANSI_R = 15,
    ANSI_Y = 16,
    ANSI_T = 17,
    ANSI_1 = 18,
    ANSI_2 = 19,
    ANSI_3 = 20,
    ANSI_4 = 21,
    ANSI_6 = 22,
    ANSI_5 = 23,
    ANSI_Equal = 24,
    ANSI_9 = 25,
    ANSI_7 = 26,
    ANSI_Minus = 27,
    ANSI_8 = 28,
    ANSI_0 = 29,
    ANSI_RightBracket = 30,
    ANSI_O = 31,
    ANSI_U = 32,
    ANSI_LeftBracket = 33,
    ANSI_I = 34,
    ANSI_P = 35,
    ANSI_L = 37,
    ANSI_J = 38,
    ANSI_Quote = 39,
    ANSI_K = 40,
    ANSI_Semicolon = 41,
    ANSI_Backslash = 42,
    ANSI_Comma = 43,
    ANSI_Slash = 44,
    ANSI_N = 45,
    ANSI_M = 46,
    ANSI_Period = 47,
    ANSI_Grave = 50,
    ANSI_KeypadDecimal = 65,
    ANSI_KeypadMultiply = 67,
    ANSI_KeypadPlus = 69,
    ANSI_KeypadClear = 71,
    ANSI_KeypadDivide = 75,
    ANSI_KeypadEnter = 76,
    ANSI_KeypadMinus = 78,
    ANSI_KeypadEquals = 81,
    ANSI_Keypad0 = 82,
    ANSI_Keypad1 = 83,
    ANSI_Keypad2 = 84,
    ANSI_Keypad3 = 85,
    ANSI_Keypad4 = 86,
    ANSI_Keypad5 = 87,
    ANSI_Keypad6 = 88,
    ANSI_Keypad7 = 89,
    ANSI_Keypad8 = 91,
    ANSI_Keypad9 = 92,
    Return = 36,
    Tab = 48,
    Space = 49,
    Delete = 51,
    Escape = 53,
    Command = 55,
    Shift = 56,
    CapsLock = 57,
    Option = 58,
    Control = 59,
    RightCommand = 54,
    RightShift = 60,
    RightOption = 61,
    RightControl = 62,
    Function = 63,
    F17 = 64,
    VolumeUp = 72,
    VolumeDown = 73,
    Mute = 74,
    F18 = 79,
    F19 = 80,
    F20 = 90,
    F5 = 96,
    F6 = 97,
    F7 = 98,
    F3 = 99,
    F8 = 100,
    F9 = 101,
    F11 = 103,
    F13 = 105,
    F16 = 106,
    F14 = 107,
    F10 = 109,
    F12 = 111,
    F15 = 113,
    Help = 114,
    Home = 115,
    PageUp = 116,
    ForwardDelete = 117,
    F4 = 118,
    End = 119,
    F2 = 120,
    PageDown = 121,
    F1 = 122,
    LeftArrow = 123,
    RightArrow = 124,
    DownArrow = 125,
    UpArrow = 126,
    ISO_Section = 10,
    JIS_Yen = 93,
    JIS_Underscore = 94,
    JIS_KeypadComma = 95,
    JIS_Eisu = 102,
    JIS_Kana = 104,
    // Trigger codes: they only appear in the modifier set of a key set, marking its timing.
    Tap = 4096,
    LongPress = 4097,
    KeyDown = 4098,
};

inline constexpr std::size_t VIRTUAL_KEY_COUNT = 122;

// Stands for "no key" where a plain 32-bit field has to hold an optional key code.
inline constexpr std::uint32_t NO_KEY_CODE = 4099;

// Every valid code, in the declared order (the order of the JSON reader's error text).
extern const std::array<VirtualKey, VIRTUAL_KEY_COUNT> ALL_VIRTUAL_KEYS;

[[nodiscard]] constexpr std::uint32_t code(VirtualKey key) noexcept {
    return static_cast<std::uint32_t>(key);
}

[[nodiscard]] constexpr bool is_trigger(VirtualKey key) noexcept {
    return key == VirtualKey::Tap || key == VirtualKey::LongPress || key == VirtualKey::KeyDown;
}

// The number that is not one of the 122 valid codes.
struct InvalidKeyCode {
    std::uint32_t code = 0;
    friend bool operator==(const InvalidKeyCode&, const InvalidKeyCode&) = default;
};

[[nodiscard]] std::expected<VirtualKey, InvalidKeyCode> key_from_code(std::uint32_t code) noexcept;

// The enumerator's name ("ANSI_A", "CapsLock", "Tap"), by which log texts print a code.
[[nodiscard]] std::string_view enumerator_name(VirtualKey key) noexcept;

// The lower-case key name used in keymaps and key texts ("a", "minus", "caps", "shift_left");
// none for 63 `Function` and the trigger codes.
[[nodiscard]] std::optional<std::string_view> key_name(VirtualKey key) noexcept;

// The code whose key name is exactly `name` (case-sensitive); none for every other text,
// the side-less modifier words ("ctrl", "win") included.
[[nodiscard]] std::optional<VirtualKey> key_from_name(std::string_view name) noexcept;

// The Windows virtual key that sends `key`; the seven layout keys through the process's layout
// map. None for the codes that cannot be sent (10, 63, 93, 94, 95, 102, the trigger codes).
[[nodiscard]] std::optional<std::uint16_t> key_to_vk(VirtualKey key);

// The key code of a Windows virtual key seen by the keyboard hook, or none.
[[nodiscard]] std::optional<VirtualKey> vk_to_key(std::uint16_t vk);

}  // namespace velto_lib::key

template <>
struct fmt::formatter<velto_lib::key::VirtualKey> : fmt::formatter<std::string_view> {
    auto format(velto_lib::key::VirtualKey key, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(velto_lib::key::enumerator_name(key), ctx);
    }
};
