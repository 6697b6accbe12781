// shell_info.hpp -- what the engine program's shell hands to the engine once at start-up: the
// device and the application it runs as, in the set-once globals DEVICE_INFO and DRAVEL_APP_INFO.
// The shell sets both before it starts the engine; any thread reads them afterwards.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "velto-engine/app/set_once.hpp"
#include "velto-lib/json/json.hpp"
#include "velto-lib/updater/dv_version.hpp"

namespace velto_engine::shell_info {

struct DeviceInfo {
    std::string uid;
    std::string name;
    std::string model;
    std::string os_type;
    std::uint64_t memory_size = 0;
    std::uint64_t active_cpu = 0;
    std::string language;
    std::string os_version;
    friend bool operator==(const DeviceInfo&, const DeviceInfo&) = default;
};

enum class AppLocale : std::uint8_t { en_US, zh_CN };
[[nodiscard]] std::string_view name(AppLocale locale) noexcept;         // "en_US", "zh_CN"
[[nodiscard]] std::string_view locale_text(AppLocale locale) noexcept;  // "en-US", "zh-CN"

struct DravelAppInfo {
    velto_lib::updater::DVVersion version;
    std::string build_version;
    std::string velto_app_dir;  // the folder the UI program is started from
    AppLocale locale = AppLocale::en_US;
    friend bool operator==(const DravelAppInfo&, const DravelAppInfo&) = default;
};

// What the shell gathers at start-up, logs, and stores into the two globals.
struct VarsFromDravel {
    DeviceInfo device_info;
    DravelAppInfo dravel_app_info;
};

// The members in record order: uid, name, model, os_type, memory_size, active_cpu, language,
// os_version.
[[nodiscard]] velto_lib::json::Json device_info_to_value(const DeviceInfo& info);

// Set twice: "DEVICE_INFO already set: <value>"; read unset: "DEVICE_INFO should be set from
// dravel" (and the same with DRAVEL_APP_INFO).
extern app::SetOnce<DeviceInfo> DEVICE_INFO;
extern app::SetOnce<DravelAppInfo> DRAVEL_APP_INFO;

// A copy for log lines: the machine identifier left out ("<hidden>"), since the log file travels
// with user feedback.
[[nodiscard]] DeviceInfo without_machine_id(DeviceInfo info);

// Debug forms for logs: DeviceInfo { uid: "...", ..., os_version: "..." } and the like.
[[nodiscard]] std::string debug_string(const DeviceInfo& info);
[[nodiscard]] std::string debug_string(const DravelAppInfo& info);
[[nodiscard]] std::string debug_string(const VarsFromDravel& vars);

}  // namespace velto_engine::shell_info

template <typename T>
requires std::is_same_v<T, velto_engine::shell_info::DeviceInfo> ||
    std::is_same_v<T, velto_engine::shell_info::DravelAppInfo> ||
    std::is_same_v<T, velto_engine::shell_info::VarsFromDravel>
struct fmt::formatter<T> : fmt::formatter<std::string_view> {
    auto format(const T& value, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(
            velto_engine::shell_info::debug_string(value), ctx);
    }
};
