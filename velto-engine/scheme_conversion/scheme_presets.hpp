// scheme_presets.hpp -- 2.x schemes written one by one as keymap presets into
// "{config_dir}/keymap-presets", under file names made from their slugs. Blocking file-system
// calls; any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "velto-lib/scheme/key_scheme.hpp"

namespace velto_engine::scheme_conversion {

// The log target of the slug-collision warning.
inline constexpr std::string_view PRESET_WRITER_LOG_TARGET = "velto_engine::config::writer";

// The longest file-name stem a preset gets; longer slugs are cut (file systems limit a name to
// 255 characters, and a preset that cannot be written would end the writing of all the rest).
inline constexpr std::size_t MAX_PRESET_SLUG_LENGTH = 100;

// The preset's stem for `name_id` before collisions are handled: its slug, cut to
// MAX_PRESET_SLUG_LENGTH. Only ASCII letters, digits and "_", so it never leaves the folder.
[[nodiscard]] std::string preset_slug(std::string_view name_id);

// A stem that Windows reserves for a device ("con", "nul", "com1", ...): a file "con.jsonc"
// opens the console, not a file. Such stems count as taken.
[[nodiscard]] bool is_reserved_file_stem(std::string_view stem) noexcept;

// `write_presets`: creates "keymap-presets", then for each scheme in order
// converts it alone, takes a stem not yet used by this call ("{slug}", "{slug}_2", ... with the
// warning "write_presets: slug collision for {} — using {} instead of {}") and writes
// "{stem}.jsonc" through ".{stem}.jsonc.tmp". Answers the count, or the text of the first
// failure (files already written stay).
[[nodiscard]] std::expected<std::size_t, std::string> write_presets(
    const std::filesystem::path& config_dir,
    std::span<const velto_lib::scheme::HotkeyScheme> schemes);

}  // namespace velto_engine::scheme_conversion
