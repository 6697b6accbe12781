// windows_virtual_keys.hpp -- the Windows virtual-key codes the keyboard path names, for every
// build (the simulated desktop speaks them too). Any thread; constants only. Lower-case names,
// because <windows.h> defines the VK_* spellings as macros and some upper-case words (DELETE).
#pragma once

#include <cstdint>

namespace velto_os::win_vk {

using Vk = std::uint16_t;

// Letters and digits have no names here: their codes are their upper-case ASCII characters ('A').

inline constexpr Vk back = 0x08;
inline constexpr Vk tab = 0x09;
inline constexpr Vk clear = 0x0C;
inline constexpr Vk return_key = 0x0D;
inline constexpr Vk shift = 0x10;
inline constexpr Vk control = 0x11;
inline constexpr Vk menu = 0x12;  // Alt
inline constexpr Vk capital = 0x14;
inline constexpr Vk escape = 0x1B;
inline constexpr Vk space = 0x20;
inline constexpr Vk prior = 0x21;
inline constexpr Vk next = 0x22;
inline constexpr Vk end = 0x23;
inline constexpr Vk home = 0x24;
inline constexpr Vk left = 0x25;
inline constexpr Vk up = 0x26;
inline constexpr Vk right = 0x27;
inline constexpr Vk down = 0x28;
inline constexpr Vk insert = 0x2D;
inline constexpr Vk delete_key = 0x2E;
inline constexpr Vk lwin = 0x5B;
inline constexpr Vk rwin = 0x5C;
inline constexpr Vk f1 = 0x70;
inline constexpr Vk f10 = 0x79;
inline constexpr Vk lshift = 0xA0;
inline constexpr Vk rshift = 0xA1;
inline constexpr Vk lcontrol = 0xA2;
inline constexpr Vk rcontrol = 0xA3;
inline constexpr Vk lmenu = 0xA4;
inline constexpr Vk rmenu = 0xA5;
inline constexpr Vk oem_1 = 0xBA;  // the seven keys whose character follows the layout ...
inline constexpr Vk oem_plus = 0xBB;
inline constexpr Vk oem_comma = 0xBC;
inline constexpr Vk oem_minus = 0xBD;
inline constexpr Vk oem_period = 0xBE;
inline constexpr Vk oem_2 = 0xBF;
inline constexpr Vk oem_3 = 0xC0;
inline constexpr Vk oem_4 = 0xDB;
inline constexpr Vk oem_5 = 0xDC;
inline constexpr Vk oem_6 = 0xDD;
inline constexpr Vk oem_7 = 0xDE;  // ... end at VK_OEM_7
// Assigned to nothing: no program acts on it, so it can stand between an Alt or Win press and
// its release without a side effect.
inline constexpr Vk unassigned_e8 = 0xE8;
inline constexpr Vk oem_clear = 0xFE;

}  // namespace velto_os::win_vk
