// keyboard_layout.hpp -- the keyboard layout facility: which character a virtual key types with no
// modifier held. Any thread; the answers are those of the calling thread's active layout.
#pragma once

#include <cstdint>
#include <optional>

namespace velto_os {

// A layout handle (the HKL on Windows); only compared and written into logs.
using LayoutHandle = std::uintptr_t;

class KeyboardLayout {
  public:
    virtual ~KeyboardLayout() = default;

    // The layout of the calling thread.
    [[nodiscard]] virtual LayoutHandle current_layout() const = 0;
    // The layout the user types with: the one of the foreground window's thread, or the calling
    // thread's when no window has the foreground.
    [[nodiscard]] virtual LayoutHandle foreground_layout() const = 0;

    // The character that `vk` types on `layout` with no modifier down; none when it types
    // nothing, is a dead key, or the first character is an unpaired surrogate.
    [[nodiscard]] virtual std::optional<char32_t> unshifted_char(std::uint16_t vk,
                                                                 LayoutHandle layout) const = 0;
};

// The process's backend: win32 in the Windows build, natively a simulated US layout.
[[nodiscard]] KeyboardLayout& keyboard_layout();

// The first character of a ToUnicodeEx-style answer: `result` characters (0 or less: none) in
// the two UTF-16 units of `units`. A surrogate pair gives one character; an unpaired surrogate
// gives none.
[[nodiscard]] std::optional<char32_t> first_char_of_utf16(int result, char16_t unit0,
                                                          char16_t unit1) noexcept;

}  // namespace velto_os
