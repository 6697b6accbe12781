// config_paths.cpp -- configuration folder and keymap file resolution.
#include "velto-engine/config/config_paths.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "velto-lib/json/json_parser.hpp"
#include "velto-lib/log/log.hpp"
#include "velto-platform/os/profile_folder.hpp"
#include "velto-platform/os/utf16.hpp"

namespace velto_engine::config {
namespace fs = std::filesystem;
namespace json = velto_lib::json;

namespace {

constexpr std::string_view RESOLVER_TARGET = "velto_engine::config::path_resolver";

std::optional<std::string> read_env_config_dir() {
#ifdef _WIN32
    // The wide environment keeps characters the ANSI code page would lose.
    const wchar_t* value = _wgetenv(L"DRAVEL_CONFIG_DIR");
    if (value == nullptr) return std::nullopt;
    const std::wstring_view wide(value);
    // wchar_t is one UTF-16 code unit on Windows, so the same memory can be viewed as char16_t
    // without a conversion. A value that does not convert comes back as none and counts as unset.
    return velto_os::utf16_to_utf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
#else
    const char* value = std::getenv("DRAVEL_CONFIG_DIR");
    // A value that is no valid Unicode counts as unset.
    if (value == nullptr || !velto_os::utf8_to_utf16(value).has_value()) return std::nullopt;
    return std::string(value);
#endif
}

// Going through char8_t makes the path read its input as UTF-8. Built from a plain std::string, a
// Windows path would be decoded with the ANSI code page and names outside it would be damaged.
fs::path utf8_path(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// The error_code overload reports trouble as false instead of throwing, so an entry whose status
// cannot be read counts as missing.
bool exists_file(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

}  // namespace

std::string path_text(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string_view config_source_name(ConfigSource source) noexcept {
    switch (source) {
        case ConfigSource::EnvVar:
            return "EnvVar";
        case ConfigSource::MachineConfig:
            return "MachineConfig";
        case ConfigSource::Default:
            return "Default";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "Default";
}

// `path` and `detail` are used only by the kinds that fill them; HomeNotFound leaves both empty.
std::string ConfigPathError::message() const {
    switch (kind) {
        case Kind::HomeNotFound:
            return "home directory not found";
        case Kind::NoKeymapFile:
            return fmt::format("no keymap file found in {}", path_text(path));
        case Kind::ReadFailed:
            return fmt::format("failed to read {}: {}", path_text(path), detail);
        case Kind::ParseFailed:
            return fmt::format("failed to parse {}: {}", path_text(path), detail);
    }
    return {};
}

// Hands over functions rather than values, so the environment and the home folder are read at each
// resolution, and the home folder only when a step needs it.
ConfigDirInputs process_config_dir_inputs() {
    return ConfigDirInputs{
        .env_config_dir = read_env_config_dir,
        .home_folder = []() -> std::optional<fs::path> {
            auto home = velto_os::profile_folder();
            if (!home) return std::nullopt;
            return *home;
        },
    };
}

std::expected<fs::path, ConfigPathError> expand_home(const std::string& text,
                                                     const ConfigDirInputs& inputs) {
    // Only "~" and a leading "~/" are expanded; "~other/keys" stays a literal path. This form
    // needs no home folder, so it succeeds even when none can be found.
    if (text != "~" && !text.starts_with("~/")) return utf8_path(text);
    // An unset function counts as no home folder; calling it would throw std::bad_function_call.
    auto home = inputs.home_folder ? inputs.home_folder() : std::nullopt;
    if (!home) return std::unexpected(ConfigPathError{ConfigPathError::Kind::HomeNotFound, {}, {}});
    if (text == "~") return *home;
    // Drops the two characters "~/", so "~/keys" becomes "keys" inside the home folder.
    return *home / utf8_path(text.substr(2));
}

// Works in three steps: cut the comments line by line, parse the rest as strict JSON, then accept
// either an object or a one-element array. A result without a folder is a success, and the caller
// then moves on to the default folder.
std::expected<MachineConfig, std::string> parse_machine_config(std::string_view text) {
    // Line comments only: the first "//" of a line starts one unless an odd number of double
    // quotes before it puts it inside a string.
    std::string stripped;
    std::size_t start = 0;
    bool first = true;
    // `<=` lets the empty piece after a final newline through: for "{}\n" the second pass starts
    // at 3, equal to the size, and keeps that newline. Empty text likewise gets one pass.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Turns CR LF into LF. A last line with no newline keeps its '\r'.
        if (!last && line.ends_with('\r')) line.remove_suffix(1);
        if (const std::size_t slash = line.find("//"); slash != std::string_view::npos) {
            const auto quotes =
                std::count(line.begin(), line.begin() + static_cast<long>(slash), '"');
            if (quotes % 2 == 0) line = line.substr(0, slash);
        }
        // Puts back the newline that the split removed, so the stripped text has as many lines as
        // the file.
        if (!first) stripped += '\n';
        stripped += line;
        first = false;
        if (last) break;
        start = end + 1;
    }

    auto raw = json::parse_raw(stripped, json::Syntax::strict);
    if (!raw) return std::unexpected(raw.error().text());

    const json::RawValue* object = &*raw;
    // `["~/keys"]` gives that folder and `[null]` gives none, while `[]` fails with "invalid
    // length 0".
    if (object->kind == json::RawValue::Kind::array) {
        // A one-element array holding the folder text reads as that field.
        if (object->elements.size() != 1)
            return std::unexpected(fmt::format("invalid length {}, expected struct MachineConfig",
                                               object->elements.size()));
        const json::RawValue& only = object->elements.front();
        if (only.kind == json::RawValue::Kind::scalar && only.scalar.is_null())
            return MachineConfig{};
        if (only.kind != json::RawValue::Kind::scalar || !only.scalar.is_string())
            return std::unexpected(std::string("invalid type: expected a string"));
        return MachineConfig{.config_dir = only.scalar.get<std::string>()};
    }
    if (object->kind != json::RawValue::Kind::object)
        return std::unexpected(std::string("invalid type: expected struct MachineConfig"));
    MachineConfig config;
    bool seen = false;
    // Unknown members are skipped whatever their value. The raw members are walked one by one so
    // that a repeated `config_dir` can be noticed and refused.
    for (const json::RawMember& member : object->members) {
        if (member.name != "config_dir") continue;
        if (seen) return std::unexpected(std::string("duplicate field `config_dir`"));
        // Set before the null check, so a null followed by a second `config_dir` is still a
        // duplicate.
        seen = true;
        const json::RawValue& value = member.value;
        if (value.kind == json::RawValue::Kind::scalar && value.scalar.is_null()) continue;
        if (value.kind != json::RawValue::Kind::scalar || !value.scalar.is_string())
            return std::unexpected(std::string("invalid type: expected a string"));
        config.config_dir = value.scalar.get<std::string>();
    }
    return config;
}

namespace {

// Tries the environment, then machine.jsonc, then the default folder. Only a source that names no
// folder passes the search on; one that fails ends it with its error, so a broken machine.jsonc is
// reported instead of being silently replaced by the default. The folder found is not checked for
// existence.
std::expected<std::pair<fs::path, ConfigSource>, ConfigPathError> config_dir_with_source(
    const fs::path& app_data_dir, const ConfigDirInputs& inputs) {
    if (auto env = inputs.env_config_dir ? inputs.env_config_dir() : std::nullopt) {
        auto folder = expand_home(*env, inputs);
        if (!folder) return std::unexpected(folder.error());
        return std::pair{*folder, ConfigSource::EnvVar};
    }
    const fs::path machine = app_data_dir / "machine.jsonc";
    if (exists_file(machine)) {
        // Binary mode leaves line endings as they are in the file; parse_machine_config deals with
        // them.
        std::ifstream in(machine, std::ios::binary);
        std::ostringstream text;
        if (in) text << in.rdbuf();
        // An empty file sets the fail bit on `text`, not on `in`, so it passes this check and is
        // left to the parser to judge.
        if (!in || in.bad())
            return std::unexpected(ConfigPathError{.kind = ConfigPathError::Kind::ReadFailed,
                                                   .path = machine,
                                                   .detail = "the file could not be read"});
        auto parsed = parse_machine_config(text.str());
        if (!parsed)
            return std::unexpected(ConfigPathError{.kind = ConfigPathError::Kind::ParseFailed,
                                                   .path = machine,
                                                   .detail = parsed.error()});
        if (parsed->config_dir) {
            auto folder = expand_home(*parsed->config_dir, inputs);
            if (!folder) return std::unexpected(folder.error());
            return std::pair{*folder, ConfigSource::MachineConfig};
        }
    }
    auto home = inputs.home_folder ? inputs.home_folder() : std::nullopt;
    if (!home) return std::unexpected(ConfigPathError{ConfigPathError::Kind::HomeNotFound, {}, {}});
    // With a home folder of /home/me this gives /home/me/.config/dravel.
    return std::pair{*home / ".config" / "dravel", ConfigSource::Default};
}

}  // namespace

// Shares its search with resolve_config_paths and drops only the source, so the two cannot
// disagree about the folder for the same inputs.
std::expected<fs::path, ConfigPathError> config_dir(const fs::path& app_data_dir,
                                                    const ConfigDirInputs& inputs) {
    auto found = config_dir_with_source(app_data_dir, inputs);
    if (!found) return std::unexpected(found.error());
    return found->first;
}

std::expected<fs::path, ConfigPathError> config_dir(const fs::path& app_data_dir) {
    return config_dir(app_data_dir, process_config_dir_inputs());
}

std::expected<fs::path, ConfigPathError> resolve_keymap_path(const fs::path& folder) {
    const fs::path platform = folder / PLATFORM_KEYMAP_FILE_NAME;
    const fs::path plain = folder / KEYMAP_FILE_NAME;
    if (exists_file(platform)) {
        // `keymap.jsonc` is looked up here only for the warning and has no effect on the answer.
        if (exists_file(plain))
            VLOG_WARN(RESOLVER_TARGET, "{} is being ignored because {} exists", path_text(plain),
                      path_text(platform));
        return platform;
    }
    if (exists_file(plain)) return plain;
    // Carries the folder, not a file, because neither name was found in it. A folder that does not
    // exist ends here too.
    return std::unexpected(ConfigPathError{ConfigPathError::Kind::NoKeymapFile, folder, {}});
}

// The folder is searched for once, and both the keymap file and the reported source come from that
// one result.
std::expected<ResolvedConfigPaths, ConfigPathError> resolve_config_paths(
    const fs::path& app_data_dir, const ConfigDirInputs& inputs) {
    auto found = config_dir_with_source(app_data_dir, inputs);
    if (!found) return std::unexpected(found.error());
    auto keymap = resolve_keymap_path(found->first);
    if (!keymap) return std::unexpected(keymap.error());
    return ResolvedConfigPaths{
        .config_dir = found->first, .keymap_file = *keymap, .source = found->second};
}

std::expected<ResolvedConfigPaths, ConfigPathError> resolve_config_paths(
    const fs::path& app_data_dir) {
    return resolve_config_paths(app_data_dir, process_config_dir_inputs());
}

}  // namespace velto_engine::config
