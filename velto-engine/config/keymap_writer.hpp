// keymap_writer.hpp -- a keymap turned back into JSONC text with the fixed layout and key order,
// and keymap and preset files written through a temporary file and one rename, so that a reader
// (the hot-reload watcher included) never sees half a file. Blocking; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "velto-lib/error/error.hpp"
#include "velto-lib/layer_schema/config.hpp"

namespace velto_engine::config {

struct KeymapWriteError {
    enum class Kind : std::uint8_t { CreateDir, Serialize, WriteTemp, Rename };
    Kind kind = Kind::CreateDir;
    std::filesystem::path path;    // the folder (CreateDir) or the temporary file
    std::filesystem::path target;  // Rename only
    std::string detail;            // the file system's or the JSON writer's message

    // "failed to create config dir '{}': {}", "failed to serialize config: {}",
    // "failed to write temp file '{}': {}", "failed to rename '{}' → '{}': {}".
    [[nodiscard]] std::string message() const;
};

// The web address of the keymap JSON schema, written as "$schema" by the writer and the presets.
inline constexpr std::string_view KEYMAP_SCHEMA_URL =
    "https://dravel.app/schema/keymap.schema.json";

[[nodiscard]] std::expected<std::string, velto_lib::Error> render_keymap(
    const velto_lib::layer_schema::Config& config);

// Writes `text` over `target_name` in `folder` through "{temp_name}" beside it, flushed to the
// disk before the rename, keeping the replaced file's permissions. A target that is a symbolic
// link stays one: the file it finally names is replaced, with the temporary file beside that
// file. A failed write or rename leaves the old target untouched. Every write of a keymap or
// preset file goes through here.
[[nodiscard]] std::expected<void, KeymapWriteError> write_file_atomically(
    const std::filesystem::path& folder, std::string_view temp_name, std::string_view target_name,
    std::string_view text);

// Renders `config` and writes it through ".keymap.jsonc.tmp" over the keymap file in use in
// `folder`: keymap.windows.jsonc when that file exists (it is the one the engine loads),
// otherwise `keymap.jsonc`.
[[nodiscard]] std::expected<void, KeymapWriteError> write_keymap_atomically(
    const velto_lib::layer_schema::Config& config, const std::filesystem::path& folder);

// Writes the Windows and platform-free built-in presets into "{folder}/keymap-presets" and
// answers how many were written.
[[nodiscard]] std::expected<std::size_t, KeymapWriteError> write_builtin_presets(
    const std::filesystem::path& folder);

}  // namespace velto_engine::config
