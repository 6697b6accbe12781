// device_info.hpp -- the device and application records of the start-up, derived by one pure
// function from what the system reports, and the gathering of those reports from the facilities.
// Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velto-engine/shell_info/shell_info.hpp"
#include "velto-platform/os/system_info.hpp"

namespace dravel_next::startup {

using velto_engine::shell_info::AppLocale;
using velto_engine::shell_info::VarsFromDravel;

// What the start-up reads from the system, before any rule is applied.
struct SystemReport {
    velto_os::SystemFacts facts;
    std::vector<std::string> languages;  // preferred UI languages, in order
    std::string machine_guid;            // as stored (white space kept)
    std::optional<std::string> build;    // CurrentBuildNumber; none when unreadable
    std::optional<std::uint32_t> major;  // CurrentMajorVersionNumber; none when unreadable
    std::optional<std::string> exe_dir;  // none when the folder is not valid Unicode
};

// GetSystemInfo's architecture numbers: 0 "x86", 9 "x86_64", 12 "arm64", ...; others "?".
[[nodiscard]] std::string_view architecture_name(std::uint32_t architecture);
// Bytes in GiB rounded half away from zero.
[[nodiscard]] std::uint64_t memory_gib(std::uint64_t bytes);
// "11 (22631)": builds from 22000 on are Windows 11 whatever the major version says.
[[nodiscard]] std::string os_version_text(const std::optional<std::string>& build,
                                          const std::optional<std::uint32_t>& major);
// zh_CN exactly when the first language is "zh-CN".
[[nodiscard]] AppLocale app_locale(const std::vector<std::string>& languages);

[[nodiscard]] VarsFromDravel derive_vars(const SystemReport& report,
                                         const velto_lib::updater::DVVersion& version,
                                         std::uint32_t build_number);

// Reads the report from the process's facilities. The machine identifier, the executable's
// folder and the language list are required: their failure stops the program.
[[nodiscard]] SystemReport read_system_report();

}  // namespace dravel_next::startup
