// first_start.hpp -- the keymap step of the engine start: the keymap file found, or on a first
// start (no keymap file yet) the default keymap and the built-in presets written into the
// configuration folder. Blocking file-system calls on the engine start task.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <variant>

#include "velto-engine/config/config_paths.hpp"

namespace velto_engine::config {

// The first-start road, taken when the keymap paths do not resolve: config_dir, the folder
// created, a refusal while 2.x custom schemes exist (their migration must have failed), then
// the default keymap written as keymap.jsonc and the built-in presets. Answers the folder whose
// keymap.jsonc is to be loaded (load_initialised_keymap), or none. Logs under velto_engine::app.
//
// An existing keymap file is never replaced: when keymap.jsonc or keymap.windows.jsonc is
// already in the folder, nothing is written and the folder is answered. The default keymap is
// written through ".keymap.jsonc.tmp" and one rename, so an interrupted write never leaves a
// half keymap.jsonc behind that would block every later first start.
[[nodiscard]] std::optional<std::filesystem::path> initialise_keymap(
    const std::filesystem::path& app_data_dir, const ConfigDirInputs& inputs,
    std::size_t custom_scheme_count);

// What the engine start loads: an existing keymap file (load_keymap), a folder just initialised
// (load_initialised_keymap), or nothing.
struct ExistingKeymap {
    ResolvedConfigPaths paths;
};
struct InitialisedKeymap {
    std::filesystem::path config_dir;
};
using KeymapToLoad = std::variant<std::monostate, ExistingKeymap, InitialisedKeymap>;

// resolve_config_paths; found: "F13: loading keymap from {} (source: {})"; otherwise
// "F13: no keymap file found; initialising from legacy settings" and initialise_keymap.
[[nodiscard]] KeymapToLoad find_or_initialise_keymap(const std::filesystem::path& app_data_dir,
                                                     const ConfigDirInputs& inputs,
                                                     std::size_t custom_scheme_count);

}  // namespace velto_engine::config
