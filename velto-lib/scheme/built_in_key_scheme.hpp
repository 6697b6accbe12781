// built_in_key_scheme.hpp -- the three 2.x schemes shipped with the product: the Windows and the
// Mac modifier layout, and a hidden scheme of two bindings. Any thread; every call builds a
// fresh value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velto-lib/scheme/key_scheme.hpp"

namespace velto_lib::scheme {

// The kind numbers are fixed: the action controller asks for kind 3.
enum class BuiltInKeySchemeKind : std::uint8_t { Mac = 1, Windows = 2, Hidden = 3 };

[[nodiscard]] std::string_view name(BuiltInKeySchemeKind kind) noexcept;

inline constexpr std::string_view MAC_SCHEME_NAME_ID = "dravel_2_0_mac";
inline constexpr std::string_view WINDOWS_SCHEME_NAME_ID = "dravel_2_0_win";
inline constexpr std::string_view HIDDEN_SCHEME_NAME_ID = "Hidden";

// The 85 bindings of the Windows and Mac schemes with `modifier` as the scheme's second modifier
// (58 alt_left on Windows, 55 super_left on the Mac), under `name_id`.
[[nodiscard]] HotkeyScheme build_key_scheme(std::string name_id, VirtualKey modifier);

[[nodiscard]] HotkeyScheme built_in_key_scheme_by_kind(BuiltInKeySchemeKind kind);

// The Windows scheme, then the Mac scheme; the hidden one is never part of this list.
[[nodiscard]] std::vector<HotkeyScheme> built_in_key_schemes();

}  // namespace velto_lib::scheme
