// scheme_migration_handler.hpp -- the post-settings migration handler
// "dravel_2x_hotkey_scheme_to_dravel_3x_keymap": the active 2.x schemes become keymap.jsonc, the
// other native schemes presets, beside the built-in presets. Blocking file-system
// calls on the engine start task.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "velto-engine/config/config_paths.hpp"
#include "velto-engine/settings/user_settings.hpp"
#include "velto-engine/settings/user_settings_store.hpp"
#include "velto-engine/startup_migrations/migration_handler.hpp"
#include "velto-lib/scheme/key_scheme.hpp"

namespace velto_engine::startup_migrations {

inline constexpr std::string_view SCHEME_MIGRATION_HANDLER_NAME =
    "dravel_2x_hotkey_scheme_to_dravel_3x_keymap";
inline constexpr std::string_view SCHEME_MIGRATION_LOG_TARGET =
    "velto_engine::migrator::handlers::dravel_2x_hotkey_scheme_to_dravel_3x_keymap";

struct SchemeMigrationContext {
    std::filesystem::path config_dir;
    std::vector<velto_lib::scheme::HotkeyScheme> custom_schemes;
    std::vector<velto_lib::scheme::HotkeyScheme> built_in_schemes;
    std::vector<std::string> active_scheme_names;
    std::string platform = "windows";
};

[[nodiscard]] SchemeMigrationContext scheme_migration_context(
    std::filesystem::path config_dir, const settings::HotkeySettings& hotkey);

// True when no keymap file exists in `config_dir` and custom schemes exist. Never fails.
// A keymap.windows.jsonc alone counts too as a keymap: the keymap writer writes
// into that file when it exists, so migrating would overwrite the user's keymap.
[[nodiscard]] bool should_run_scheme_migration(const SchemeMigrationContext& context);

// The run; only a configuration folder that cannot be created fails it.
[[nodiscard]] std::expected<void, std::string> run_scheme_migration(
    const SchemeMigrationContext& context);

// The native schemes (Custom, or a name_id without another platform's suffix), in order.
[[nodiscard]] std::vector<velto_lib::scheme::HotkeyScheme> native_schemes(
    const SchemeMigrationContext& context);

class SchemeMigrationHandler final : public MigrationHandler {
  public:
    explicit SchemeMigrationHandler(SchemeMigrationContext context)
        : context_(std::move(context)) {}
    [[nodiscard]] std::string name() const override {
        return std::string(SCHEME_MIGRATION_HANDLER_NAME);
    }
    [[nodiscard]] MigrationPhase phase() const override { return MigrationPhase::PostSettings; }
    [[nodiscard]] std::expected<bool, std::string> should_run() override {
        return should_run_scheme_migration(context_);
    }
    [[nodiscard]] std::expected<void, std::string> run() override {
        return run_scheme_migration(context_);
    }

  private:
    SchemeMigrationContext context_;
};

// The hotkey settings the migration converts: `loaded`, as the settings load gave it; but when
// the stored section could not be read as a whole (the store holds it, and the engine runs on
// its defaults), the stored section again with the bindings that do not read left out, each
// named in the warning "{handler}: skipping unreadable binding {index} of scheme \"{name}\":
// {error}". One bad binding then costs that binding only, and the migration, which writes the
// keymap, is not tried again at the next start. The stored settings are not changed.
[[nodiscard]] settings::HotkeySettings hotkey_settings_to_migrate(
    settings::UserSettingsStore& store, const settings::HotkeySettings& loaded);

// The migration steps of the engine start, before and after the settings load, logged under
// velto_engine::app.
void run_pre_settings_migrations();
void run_post_settings_migrations(const std::filesystem::path& app_data_dir,
                                  const config::ConfigDirInputs& inputs,
                                  const settings::HotkeySettings& hotkey);

}  // namespace velto_engine::startup_migrations
