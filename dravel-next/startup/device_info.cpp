/*
 * Gathers facts about the machine and shapes them into the variables the program works with.
 * read_system_report does the OS and registry reads; derive_vars and its helpers only compute from
 * the finished report, so they give the same result for the same input. A missing executable path,
 * language list or MachineGuid goes to fatal, and the lines after those checks rely on it not
 * returning. The build and major version are optional and have fallbacks.
 */
#include "dravel-next/startup/device_info.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <charconv>
#include <cmath>

#include "velto-lib/fatal/fatal.hpp"
#include "velto-lib/log/log.hpp"
#include "velto-lib/utils/white_space.hpp"
#include "velto-platform/os/elevation.hpp"
#include "velto-platform/os/registry.hpp"

namespace dravel_next::startup {
namespace {

constexpr std::string_view TARGET = "dravel_next";
constexpr std::string_view CRYPTOGRAPHY_KEY = "SOFTWARE\\Microsoft\\Cryptography";
constexpr std::string_view CURRENT_VERSION_KEY = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr std::string_view HOST_NAME_FAILED = "<get hostname fail>";

// The separator depends on the text so far, not on the index, so empty leading items add no comma:
// "", "en-US" gives en-US.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += ", ";
        out += item;
    }
    return out;
}

}  // namespace

// Takes the processor architecture codes of Windows' SYSTEM_INFO. Different codes can share a
// name, such as 5 and 13 for arm, and an unlisted code gives "?".
std::string_view architecture_name(std::uint32_t architecture) {
    switch (architecture) {
        case 0:
            return "x86";
        case 1:
            return "mips";
        case 2:
            return "alpha";
        case 3:
            return "powerpc";
        case 5:
        case 13:
            return "arm";
        case 6:
            return "ia64";
        case 7:
            return "alpha64";
        case 9:
            return "x86_64";
        case 10:
        case 14:
            return "ia32";
        case 12:
            return "arm64";
        default:
            return "?";
    }
}

// Rounds to the nearest whole GiB instead of cutting off: 17,000,000,000 bytes are about 15.83 GiB
// and give 16, while anything under half a GiB gives 0.
std::uint64_t memory_gib(std::uint64_t bytes) {
    const double gib = static_cast<double>(bytes) / 1024.0 / 1024.0 / 1024.0;
    return static_cast<std::uint64_t>(std::round(gib));
}

// Windows 11 still reports major version 10 in the registry, so the build number decides. Build
// 22631 gives "11 (22631)", build 19045 with major 10 gives "10 (19045)", and with neither value
// the text is "0 ()".
std::string os_version_text(const std::optional<std::string>& build,
                            const std::optional<std::uint32_t>& major) {
    const std::string build_text = build.value_or("");
    std::uint32_t number = 0;
    const auto [end, error] =
        std::from_chars(build_text.data(), build_text.data() + build_text.size(), number);
    // The whole text must be digits: "22631x" stops before its end, counts as unparsed and falls
    // back to the major version.
    const bool parsed =
        !build_text.empty() && error == std::errc() && end == build_text.data() + build_text.size();
    const std::uint32_t major_version = parsed && number > 21999 ? 11 : major.value_or(0);
    return fmt::format("{} ({})", major_version, build_text);
}

// Only the first, most preferred language counts, and it must match exactly: zh-TW, or zh-CN in
// second place, gives en_US.
AppLocale app_locale(const std::vector<std::string>& languages) {
    return !languages.empty() && languages.front() == "zh-CN" ? AppLocale::zh_CN : AppLocale::en_US;
}

VarsFromDravel derive_vars(const SystemReport& report, const velto_lib::updater::DVVersion& version,
                           std::uint32_t build_number) {
    VarsFromDravel vars;
    auto& device = vars.device_info;
    // Trimmed so that stray white space around the registry text does not become part of the id.
    device.uid = std::string(velto_lib::utils::trim_unicode_white_space(report.machine_guid));
    // A missing host name becomes a visible marker rather than an empty name.
    device.name = report.facts.host_name.value_or(std::string(HOST_NAME_FAILED));
    device.model =
        fmt::format("cpu_arch: {}", architecture_name(report.facts.processor_architecture));
    device.os_type = "windows";
    device.memory_size = memory_gib(report.facts.total_memory_bytes);
    device.active_cpu = report.facts.logical_processors;
    device.language = joined(report.languages);
    device.os_version = os_version_text(report.build, report.major);

    auto& app = vars.dravel_app_info;
    app.version = version;
    app.build_version = std::to_string(build_number);
    app.velto_app_dir = report.exe_dir.value_or("");
    app.locale = app_locale(report.languages);
    return vars;
}

SystemReport read_system_report() {
    SystemReport report;
    report.facts = velto_os::read_system_facts();

    auto exe = velto_os::current_exe_path();
    if (!exe) velto_lib::fatal("Failed to get current exe path");
    const auto folder = exe->parent_path();
    if (folder.empty()) velto_lib::fatal("Failed to get current exe dir");
    const auto folder_text = folder.u8string();
    report.exe_dir = std::string(folder_text.begin(), folder_text.end());

    auto languages = velto_os::preferred_ui_languages();
    if (!languages) {
        velto_lib::fatal(fmt::format("Failed to get user preferred UI languages: {}",
                                     languages.error().message));
    }
    report.languages = std::move(*languages);
    VLOG_DEBUG(TARGET, "langs -> {}", report.languages);

    auto& registry = velto_os::registry();
    auto guid =
        registry.read_text(velto_os::RegistryHive::local_machine, CRYPTOGRAPHY_KEY, "MachineGuid");
    // The device id comes from this value and has no substitute, so a failed read is fatal.
    if (!guid)
        velto_lib::fatal(fmt::format("Failed to read MachineGuid: {}", guid.error().message));
    report.machine_guid = std::move(*guid);

    // A failed read here leaves the field empty, which os_version_text accepts, so these two
    // values cannot stop startup.
    if (auto build = registry.read_text(velto_os::RegistryHive::local_machine, CURRENT_VERSION_KEY,
                                        "CurrentBuildNumber")) {
        report.build = std::move(*build);
    }
    if (auto major = registry.read_number(velto_os::RegistryHive::local_machine,
                                          CURRENT_VERSION_KEY, "CurrentMajorVersionNumber")) {
        report.major = *major;
    }
    return report;
}

}  // namespace dravel_next::startup
