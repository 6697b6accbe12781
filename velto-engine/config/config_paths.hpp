// config_paths.hpp -- where the user's keymap lives: the configuration folder (environment
// variable, `machine.jsonc`, or the default under the home folder) and the keymap file in it.
// Plain blocking file-system calls; any thread. Nothing is cached: callers resolve on each use.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velto_engine::config {

enum class ConfigSource : std::uint8_t { EnvVar = 0, MachineConfig = 1, Default = 2 };

// "EnvVar", "MachineConfig" or "Default".
[[nodiscard]] std::string_view config_source_name(ConfigSource source) noexcept;

struct ResolvedConfigPaths {
    std::filesystem::path config_dir;
    std::filesystem::path keymap_file;
    ConfigSource source = ConfigSource::Default;
};

struct ConfigPathError {
    enum class Kind : std::uint8_t { HomeNotFound, NoKeymapFile, ReadFailed, ParseFailed };
    Kind kind = Kind::HomeNotFound;
    std::filesystem::path path;  // the folder (NoKeymapFile) or the file (ReadFailed, ParseFailed)
    std::string detail;          // the file system's or the JSON reader's message

    // "home directory not found", "no keymap file found in {}", "failed to read {}: {}",
    // "failed to parse {}: {}".
    [[nodiscard]] std::string message() const;
};

struct MachineConfig {
    std::optional<std::string> config_dir;
};

// The inputs `config_dir` takes from the process, replaceable in tests.
struct ConfigDirInputs {
    // The value of DRAVEL_CONFIG_DIR; none when unset or not valid Unicode.
    std::function<std::optional<std::string>()> env_config_dir;
    // The home folder; none when it cannot be found.
    std::function<std::optional<std::filesystem::path>()> home_folder;
};

// The process's own inputs: the environment and the operating system's profile folder.
[[nodiscard]] ConfigDirInputs process_config_dir_inputs();

// "~" alone is the home folder, "~/rest" the rest inside it; anything else stands as written.
[[nodiscard]] std::expected<std::filesystem::path, ConfigPathError> expand_home(
    const std::string& text, const ConfigDirInputs& inputs);

// `machine.jsonc`'s text with line comments stripped, read as strict JSON.
[[nodiscard]] std::expected<MachineConfig, std::string> parse_machine_config(std::string_view text);

[[nodiscard]] std::expected<std::filesystem::path, ConfigPathError> config_dir(
    const std::filesystem::path& app_data_dir, const ConfigDirInputs& inputs);
[[nodiscard]] std::expected<std::filesystem::path, ConfigPathError> config_dir(
    const std::filesystem::path& app_data_dir);

inline constexpr std::string_view KEYMAP_FILE_NAME = "keymap.jsonc";
inline constexpr std::string_view PLATFORM_KEYMAP_FILE_NAME = "keymap.windows.jsonc";

// keymap.windows.jsonc when present (a `keymap.jsonc` beside it is ignored with a warning), else
// `keymap.jsonc`, else NoKeymapFile.
[[nodiscard]] std::expected<std::filesystem::path, ConfigPathError> resolve_keymap_path(
    const std::filesystem::path& folder);

[[nodiscard]] std::expected<ResolvedConfigPaths, ConfigPathError> resolve_config_paths(
    const std::filesystem::path& app_data_dir, const ConfigDirInputs& inputs);
[[nodiscard]] std::expected<ResolvedConfigPaths, ConfigPathError> resolve_config_paths(
    const std::filesystem::path& app_data_dir);

// A path as UTF-8 text for messages.
[[nodiscard]] std::string path_text(const std::filesystem::path& path);

}  // namespace velto_engine::config
