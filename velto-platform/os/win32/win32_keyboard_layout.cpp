// win32_keyboard_layout.cpp -- GetKeyboardLayout and ToUnicodeEx.
#include <windows.h>

#include <array>

#include "velto-platform/os/keyboard_layout.hpp"

namespace velto_os {
namespace {

// Reads keyboard layouts as opaque handles and tells which character a virtual key gives in one of
// them with no modifier held. A handle from either layout query can go straight into the character
// lookup, which casts it back to an HKL. The object holds no state of its own; what matters is the
// calling thread's pending dead key, which the lookup uses up before it returns.
class Win32KeyboardLayout final : public KeyboardLayout {
  public:
    [[nodiscard]] LayoutHandle current_layout() const override {
        return reinterpret_cast<LayoutHandle>(GetKeyboardLayout(0));
    }

    [[nodiscard]] LayoutHandle foreground_layout() const override {
        const HWND foreground = GetForegroundWindow();
        // Thread id 0 means the calling thread to GetKeyboardLayout, so without a foreground
        // window the answer is this thread's own layout.
        const DWORD thread =
            foreground != nullptr ? GetWindowThreadProcessId(foreground, nullptr) : 0;
        return reinterpret_cast<LayoutHandle>(GetKeyboardLayout(thread));
    }

    [[nodiscard]] std::optional<char32_t> unshifted_char(std::uint16_t vk,
                                                         LayoutHandle layout) const override {
        const std::array<BYTE, 256> no_modifiers{};
        // Two units are enough for one surrogate pair, the longest form of a single character in
        // UTF-16.
        std::array<wchar_t, 2> units{};
        const HKL hkl = reinterpret_cast<HKL>(layout);
        const int result = ToUnicodeEx(vk, 0, no_modifiers.data(), units.data(),
                                       static_cast<int>(units.size()), 0, hkl);
        if (result < 0) {
            // A dead key stays pending in the thread's keyboard state and would combine with
            // the user's next key; asking once more consumes it.
            std::array<wchar_t, 2> drained{};
            (void)ToUnicodeEx(vk, 0, no_modifiers.data(), drained.data(),
                              static_cast<int>(drained.size()), 0, hkl);
        }
        return first_char_of_utf16(result, static_cast<char16_t>(units[0]),
                                   static_cast<char16_t>(units[1]));
    }
};

}  // namespace

KeyboardLayout& keyboard_layout() {
    static Win32KeyboardLayout layout;
    return layout;
}

}  // namespace velto_os
