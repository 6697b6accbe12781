// builtin_presets.hpp -- the keymap presets that ship with the program, and the default keymap
// written on first start. Fixed texts, two of them rendered once from the 2.x migration of a
// built-in scheme on first use; any thread.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace velto_engine::config {

struct BuiltinPreset {
    std::string_view name;                     // file name inside "keymap-presets"
    std::string_view text;                     // the whole JSONC text
    std::optional<std::string_view> platform;  // "macos", "windows" or none (any platform)
};

// Seven entries: dravel 3.0 (macOS, Windows), dravel 2.0 (macOS, Windows), dravel 1.0, and the
// showcase (macOS, Windows).
[[nodiscard]] std::span<const BuiltinPreset> builtin_presets() noexcept;

// The Windows dravel 3.0 preset, written as "keymap.jsonc" on first start.
[[nodiscard]] std::string_view default_keymap_text() noexcept;

}  // namespace velto_engine::config
