// scheme_migration_handler.cpp -- should_run, run_scheme_migration and the engine start's two
// migration phases.
#include "velto-engine/startup_migrations/scheme_migration_handler.hpp"

#include <algorithm>
#include <system_error>

#include "velto-engine/config/keymap_writer.hpp"
#include "velto-engine/scheme_conversion/scheme_migration.hpp"
#include "velto-engine/scheme_conversion/scheme_presets.hpp"
#include "velto-lib/log/log.hpp"

namespace velto_engine::startup_migrations {
namespace {

namespace fs = std::filesystem;
using velto_lib::scheme::HotkeyScheme;
using velto_lib::scheme::HotkeySchemeType;

constexpr std::string_view APP_LOG_TARGET = "velto_engine::app";

// The platform table of the filter, and the running platform's entry.
constexpr std::array<std::string_view, 2> PLATFORMS = {"mac", "win"};
constexpr std::string_view OWN_PLATFORM = "win";

// The error_code overload keeps a failed status call from throwing; such a failure reads as no
// file.
bool file_exists(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    return !ec && fs::exists(status);  // metadata that reads
}

}  // namespace

// The platform name "windows" serves the migration's log line; the filter in native_schemes goes
// by OWN_PLATFORM instead.
SchemeMigrationContext scheme_migration_context(fs::path config_dir,
                                                const settings::HotkeySettings& hotkey) {
    return {std::move(config_dir), hotkey.custom_key_schemes, hotkey.built_in_key_schemes,
            hotkey.active_key_scheme_names, "windows"};
}

// Built-in schemes alone do not start a migration, and either keymap file is enough to prevent
// one. The keymap that run_scheme_migration writes therefore also marks the work as done: once it
// is there, the next start skips the handler.
bool should_run_scheme_migration(const SchemeMigrationContext& context) {
    if (context.custom_schemes.empty()) return false;
    return !file_exists(context.config_dir / config::KEYMAP_FILE_NAME) &&
           !file_exists(context.config_dir / config::PLATFORM_KEYMAP_FILE_NAME);
}

std::vector<HotkeyScheme> native_schemes(const SchemeMigrationContext& context) {
    std::vector<std::string> suffixes;
    // With "win" as the own platform, the only suffix collected is "_mac".
    for (const auto platform : PLATFORMS)
        if (platform != OWN_PLATFORM) suffixes.push_back(fmt::format("_{}", platform));
    std::vector<HotkeyScheme> native;
    const auto take = [&](const HotkeyScheme& scheme) {
        const bool foreign = std::ranges::any_of(
            suffixes, [&](const std::string& s) { return scheme.name_id.ends_with(s); });
        // The suffix test applies to schemes that are not Custom: a built-in "a_mac" is dropped,
        // while "a_win" and "a" stay, and a custom scheme named "a_mac" stays too, since the user
        // made it.
        if (scheme.scheme_type == HotkeySchemeType::Custom || !foreign) native.push_back(scheme);
    };
    // Built-in schemes come before custom ones, and the split into active and inactive keeps that
    // order on the way to migrate_schemes and write_presets.
    std::ranges::for_each(context.built_in_schemes, take);
    std::ranges::for_each(context.custom_schemes, take);
    return native;
}

// Only a config directory that cannot be created makes this fail. The three writes after it are
// independent: each failure is logged as a warning, the next write is still tried, and the handler
// counts as having run. If the keymap was not written, should_run_scheme_migration still finds no
// file at the next start and the migration is tried again.
std::expected<void, std::string> run_scheme_migration(const SchemeMigrationContext& context) {
    const std::string_view name = SCHEME_MIGRATION_HANDLER_NAME;
    const std::string dir = config::path_text(context.config_dir);
    std::error_code ec;
    fs::create_directories(context.config_dir, ec);
    if (ec)
        return std::unexpected(
            fmt::format("failed to create config dir {}: {}", dir, ec.message()));

    // Counted before the platform filter, so the log shows how many schemes it removed: three
    // built-in schemes, one of them ending in "_mac", plus one custom scheme give 3 native of 4
    // total.
    const std::size_t total = context.built_in_schemes.size() + context.custom_schemes.size();
    const auto native = native_schemes(context);
    std::vector<HotkeyScheme> active;
    std::vector<HotkeyScheme> inactive;
    for (const auto& scheme : native) {
        // A scheme is active when its name_id is in the list of active names; a listed name that
        // matches no native scheme has no effect.
        const bool on = std::ranges::find(context.active_scheme_names, scheme.name_id) !=
                        context.active_scheme_names.end();
        (on ? active : inactive).push_back(scheme);
    }
    // Only active schemes shape the keymap. With none active the conversion and the write still
    // take place, on an empty list.
    const auto keymap = scheme_conversion::migrate_schemes(active);
    VLOG_INFO(SCHEME_MIGRATION_LOG_TARGET,
              "{}: migrating {} active of {} native ({} total) scheme(s) → {} layer(s) "
              "(platform={})",
              name, active.size(), native.size(), total, keymap.layers.size(), context.platform);

    if (auto written = config::write_keymap_atomically(keymap, context.config_dir); written)
        VLOG_INFO(SCHEME_MIGRATION_LOG_TARGET, "{}: wrote migrated keymap to {}", name,
                  config::path_text(context.config_dir / config::KEYMAP_FILE_NAME));
    else
        VLOG_WARN(SCHEME_MIGRATION_LOG_TARGET, "{}: failed to write migrated keymap to {}: {}",
                  name, dir, written.error().message());

    // Schemes that are switched off do not enter the keymap; they are written as presets so that
    // the user's inactive ones are not left behind by the migration.
    if (!inactive.empty()) {
        if (auto presets = scheme_conversion::write_presets(context.config_dir, inactive); presets)
            VLOG_INFO(SCHEME_MIGRATION_LOG_TARGET, "{}: wrote {} preset(s) to {}/keymap-presets/",
                      name, *presets, dir);
        else
            VLOG_WARN(SCHEME_MIGRATION_LOG_TARGET, "{}: failed to write presets: {}", name,
                      presets.error());
    }

    if (auto builtin = config::write_builtin_presets(context.config_dir); builtin)
        VLOG_INFO(SCHEME_MIGRATION_LOG_TARGET,
                  "{}: wrote {} built-in preset(s) to {}/keymap-presets/", name, *builtin, dir);
    else
        VLOG_WARN(SCHEME_MIGRATION_LOG_TARGET, "{}: failed to write built-in presets: {}", name,
                  builtin.error().message());
    return {};
}

// Gives the settings the migration should work from. A section the store does not hold is taken as
// loaded. For a held one the store is read again, leaving out the bindings that cannot be read, so
// one bad binding does not cost the user the other ones; each binding left out is logged with its
// scheme and index.
settings::HotkeySettings hotkey_settings_to_migrate(settings::UserSettingsStore& store,
                                                    const settings::HotkeySettings& loaded) {
    using Section = settings::SectionDescription<settings::HotkeySettings>;
    if (!store.is_held(Section::store_key)) return loaded;
    std::vector<velto_lib::scheme::UnreadableBinding> dropped;
    auto readable = store.load_hotkey_readable_bindings(dropped);
    if (!readable) return loaded;  // a fault outside the bindings: nothing more to recover
    for (const auto& binding : dropped)
        VLOG_WARN(SCHEME_MIGRATION_LOG_TARGET,
                  "{}: skipping unreadable binding {} of scheme \"{}\": {}",
                  SCHEME_MIGRATION_HANDLER_NAME, binding.index, binding.scheme, binding.error);
    return std::move(*readable);
}

void run_pre_settings_migrations() {
    MigrationHandlers handlers;
    if (auto outcomes = run_migration_handlers(handlers, MigrationPhase::PreSettings); !outcomes)
        VLOG_ERROR(APP_LOG_TARGET, "pre-settings migration failed: {}", outcomes.error().message());
}

// Nothing is reported to the caller: an unresolved directory or a failed handler ends up in the
// log, and the engine start goes on either way.
void run_post_settings_migrations(const fs::path& app_data_dir,
                                  const config::ConfigDirInputs& inputs,
                                  const settings::HotkeySettings& hotkey) {
    auto dir = config::config_dir(app_data_dir, inputs);
    if (!dir) {
        VLOG_WARN(APP_LOG_TARGET, "post-settings migrations skipped: cannot resolve config dir: {}",
                  dir.error().message());
        return;
    }
    MigrationHandlers handlers;
    // The directory is moved into the context, so `dir` must not be used after this line.
    register_migration_handler(handlers, std::make_unique<SchemeMigrationHandler>(
                                             scheme_migration_context(std::move(*dir), hotkey)));
    auto outcomes = run_migration_handlers(handlers, MigrationPhase::PostSettings);
    if (!outcomes) {
        VLOG_ERROR(APP_LOG_TARGET, "post-settings migration failed: {}",
                   outcomes.error().message());
        return;
    }
    // The projection counts the outcomes whose `skipped` is true. The count is signed, hence the
    // cast before it is subtracted from size(). With the one handler registered here the log reads
    // either "1 ran, 0 skipped" or "0 ran, 1 skipped".
    const auto skipped =
        static_cast<std::size_t>(std::ranges::count(*outcomes, true, &MigrationOutcome::skipped));
    VLOG_INFO(APP_LOG_TARGET, "post-settings migrations: {} ran, {} skipped",
              outcomes->size() - skipped, skipped);
}

}  // namespace velto_engine::startup_migrations
