// keymap_loader.hpp -- the user's keymap file turned into the engine-ready `Config` with its
// warnings, or into one load error naming the file. Synchronous; any thread (engine start, the
// file watcher's debounce thread, request tasks), several loads at once included.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velto-engine/config/keymap_load_error.hpp"
#include "velto-engine/config/keymap_warning.hpp"
#include "velto-engine/config/layer_builder.hpp"
#include "velto-lib/layer_schema/config.hpp"

namespace velto_engine::config {

struct LoadedKeymap {
    // Binding keys rewritten for custom modifiers and key aliases, as the input engine looks
    // them up ("dv-h" -> "caps-h", "cmd-h" -> "super-h").
    velto_lib::layer_schema::Config config;
    std::vector<KeymapWarning> warnings;  // in the order the steps raised them
};

// The whole file as UTF-8 text, or why it cannot be had: a folder where the file should be, the
// file system's error text, or text that is not UTF-8. Never throws.
[[nodiscard]] std::expected<std::string, std::string> read_keymap_file(
    const std::filesystem::path& path);

// Reads, parses (JSON with comments), resolves variables and "$ref"s, flattens the key-sequence
// shorthand, reads the model and checks it. Besides its result, a good load stores its warnings
// and its per-layer binding counts in the config state; a failed one changes no state.
[[nodiscard]] std::expected<LoadedKeymap, KeymapLoadError> load_keymap(
    const std::filesystem::path& path);

// The same pipeline on text already in memory; `path` only names the file in messages. Stores
// nothing in the config state.
[[nodiscard]] std::expected<LoadedKeymap, KeymapLoadError> load_keymap_text(
    std::string_view text, const std::filesystem::path& path);

// Loads "keymap.jsonc" in `config_dir`, the file the engine start has just written or migrated.
// A good load clears the error text, sets the source label to "user_keymap" and, when there are
// warnings, hands their rendered texts, joined by blank lines, to `notify_config_warning` (the
// notifications' entry, passed in so that the loader does not depend on the UI side). A failure
// is only logged.
[[nodiscard]] std::optional<velto_lib::layer_schema::Config> load_initialised_keymap(
    const std::filesystem::path& config_dir,
    const std::function<void(std::string)>& notify_config_warning);

}  // namespace velto_engine::config
