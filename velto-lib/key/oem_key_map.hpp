// oem_key_map.hpp -- the seven punctuation keys whose key code follows the keyboard layout
// (VK_OEM_1 .. VK_OEM_7). Any thread. The process-wide map is built before the keyboard hook is
// installed and again, off the hook thread, when the layout changes: the hook only reads it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "velto-lib/key/virtual_key.hpp"
#include "velto-platform/os/keyboard_layout.hpp"
#include "velto-platform/os/windows_virtual_keys.hpp"

namespace velto_lib::key {

// The layout virtual keys in the order they are mapped, with the code each has when the layout
// does not move it.
struct OemKeyDefault {
    std::uint16_t vk;
    VirtualKey code;
};
inline constexpr std::array<OemKeyDefault, 7> OEM_KEY_DEFAULTS{{
    {velto_os::win_vk::oem_1, VirtualKey::ANSI_Semicolon},
    {velto_os::win_vk::oem_2, VirtualKey::ANSI_Slash},
    {velto_os::win_vk::oem_3, VirtualKey::ANSI_Grave},
    {velto_os::win_vk::oem_4, VirtualKey::ANSI_LeftBracket},
    {velto_os::win_vk::oem_5, VirtualKey::ANSI_Backslash},
    {velto_os::win_vk::oem_6, VirtualKey::ANSI_RightBracket},
    {velto_os::win_vk::oem_7, VirtualKey::ANSI_Quote},
}};

// Both directions for one layout. Two virtual keys may share a code; a code may then have no
// virtual key.
class OemKeyMap {
  public:
    // Every layout key at its default code, as on a US layout.
    OemKeyMap() noexcept;
    // `codes[i]` is the code of OEM_KEY_DEFAULTS[i].vk.
    explicit OemKeyMap(const std::array<VirtualKey, 7>& codes) noexcept;

    // The code of a layout virtual key; none for any other virtual key.
    [[nodiscard]] std::optional<VirtualKey> key_of(std::uint16_t vk) const noexcept;
    // The virtual key that types a layout key code; none when the layout left it without one.
    [[nodiscard]] std::optional<std::uint16_t> vk_of(VirtualKey key) const noexcept;

    // The layout it was built for; 0 for the default map.
    [[nodiscard]] velto_os::LayoutHandle layout() const noexcept { return layout_; }

  private:
    friend OemKeyMap build_oem_key_map(const velto_os::KeyboardLayout& layout,
                                       velto_os::LayoutHandle handle);

    velto_os::LayoutHandle layout_ = 0;
    std::array<VirtualKey, 7> by_vk_{};                     // in OEM_KEY_DEFAULTS order
    std::array<std::optional<std::uint16_t>, 7> by_key_{};  // same order, by the default's code
};

// Asks `layout` which character each of the seven keys types on the layout `handle`, or on the
// calling thread's layout.
[[nodiscard]] OemKeyMap build_oem_key_map(const velto_os::KeyboardLayout& layout,
                                          velto_os::LayoutHandle handle);
[[nodiscard]] OemKeyMap build_oem_key_map(const velto_os::KeyboardLayout& layout);

// The process-wide map: one atomic load. Before any refresh it is built here once, for the
// calling thread's layout of velto_os::keyboard_layout(); the hook thread refreshes it before
// its hook exists, so it never builds it here.
[[nodiscard]] const OemKeyMap& oem_key_map();

// Builds the map for `handle` and makes it the process-wide one, unless that one was built for
// `handle` already. True when the map was built. Any thread but the hook thread while its hook
// is installed (the layout queries take too long for the hook's time limit).
bool refresh_oem_key_map(const velto_os::KeyboardLayout& layout, velto_os::LayoutHandle handle);

// `key_to_vk` and `vk_to_key` against a given layout map.
[[nodiscard]] std::optional<std::uint16_t> key_to_vk(VirtualKey key, const OemKeyMap& oem) noexcept;
[[nodiscard]] std::optional<VirtualKey> vk_to_key(std::uint16_t vk, const OemKeyMap& oem) noexcept;

}  // namespace velto_lib::key
