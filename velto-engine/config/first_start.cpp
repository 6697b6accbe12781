// first_start.cpp -- the keymap step of the engine start and its first-start road.
#include "velto-engine/config/first_start.hpp"

#include <system_error>

#include "velto-engine/config/builtin_presets.hpp"
#include "velto-engine/config/keymap_writer.hpp"
#include "velto-lib/log/log.hpp"

namespace velto_engine::config {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view LOG_TARGET = "velto_engine::app";

// Present unless its metadata says "not found"; an unreadable entry counts as present, so that
// nothing is written over it.
bool may_exist(const fs::path& path) {
    // symlink_status looks at the link itself, so a link to a missing target counts as present
    // here although exists_file calls it missing. On other errors the type is `none`, not
    // `not_found`, which also counts as present.
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

}  // namespace

std::optional<fs::path> initialise_keymap(const fs::path& app_data_dir,
                                          const ConfigDirInputs& inputs,
                                          std::size_t custom_scheme_count) {
    auto dir = config_dir(app_data_dir, inputs);
    if (!dir) {
        VLOG_WARN(LOG_TARGET, "F13: cannot determine config dir: {}", dir.error().message());
        return std::nullopt;
    }
    std::error_code ec;
    fs::create_directories(*dir, ec);
    // Judged by the error code, because create_directories also returns false when the folder is
    // already there.
    if (ec) {
        VLOG_WARN(LOG_TARGET, "F13: failed to create config dir {}: {}", path_text(*dir),
                  ec.message());
        return std::nullopt;
    }
    // Comes before the check for existing files, so with even one custom scheme the answer is none
    // whatever the folder holds. The folder itself has been created by then.
    if (custom_scheme_count > 0) {
        VLOG_ERROR(LOG_TARGET,
                   "F13: keymap.jsonc absent despite {} custom legacy scheme(s); post-settings "
                   "migration must have failed earlier this launch",
                   custom_scheme_count);
        return std::nullopt;
    }
    const fs::path keymap = *dir / KEYMAP_FILE_NAME;
    // Path resolution may have failed on an entry that it could not see, such as a dangling link,
    // so both names are tested again with the stricter may_exist before anything is written.
    if (may_exist(keymap) || may_exist(*dir / PLATFORM_KEYMAP_FILE_NAME)) {
        VLOG_INFO(LOG_TARGET, "F13: a keymap file already exists in {}; default keymap not written",
                  path_text(*dir));
        return *dir;
    }
    if (auto written = write_file_atomically(*dir, ".keymap.jsonc.tmp", KEYMAP_FILE_NAME,
                                             default_keymap_text());
        !written) {
        VLOG_WARN(LOG_TARGET, "F13: failed to write default keymap to {}: {}", path_text(keymap),
                  written.error().message());
        return std::nullopt;
    }
    VLOG_INFO(LOG_TARGET, "F13: wrote default keymap to {}", path_text(keymap));
    // Written after the keymap and not required: a failure is only logged, because the folder
    // already holds a keymap that can be loaded.
    if (auto presets = write_builtin_presets(*dir); presets)
        VLOG_INFO(LOG_TARGET, "F13: wrote {} built-in preset(s) to {}/keymap-presets/", *presets,
                  path_text(*dir));
    else
        VLOG_WARN(LOG_TARGET, "F13: failed to write built-in presets: {}",
                  presets.error().message());
    return *dir;
}

// Any resolution error leads to initialise_keymap, not just a missing keymap file. An unreadable
// or malformed machine.jsonc writes nothing, though: initialise_keymap runs the same folder
// search, meets the same error and answers none, which becomes std::monostate here.
KeymapToLoad find_or_initialise_keymap(const fs::path& app_data_dir, const ConfigDirInputs& inputs,
                                       std::size_t custom_scheme_count) {
    if (auto paths = resolve_config_paths(app_data_dir, inputs)) {
        VLOG_INFO(LOG_TARGET, "F13: loading keymap from {} (source: {})",
                  path_text(paths->keymap_file), config_source_name(paths->source));
        return ExistingKeymap{std::move(*paths)};
    }
    VLOG_INFO(LOG_TARGET, "F13: no keymap file found; initialising from legacy settings");
    if (auto dir = initialise_keymap(app_data_dir, inputs, custom_scheme_count))
        return InitialisedKeymap{std::move(*dir)};
    return std::monostate{};
}

}  // namespace velto_engine::config
