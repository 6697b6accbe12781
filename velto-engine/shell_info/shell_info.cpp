/*
 * Defines the two set-once globals and turns the device and application records into JSON and log
 * text. The fmt formatter for the three record types calls the debug_string overloads, so
 * formatting such a value ends up here. They print the uid as it stands, so a DeviceInfo must go
 * through without_machine_id before it is logged if the identifier is to stay out.
 */
#include "velto-engine/shell_info/shell_info.hpp"

namespace velto_engine::shell_info {

app::SetOnce<DeviceInfo> DEVICE_INFO{"DEVICE_INFO", "DEVICE_INFO should be set from dravel"};
app::SetOnce<DravelAppInfo> DRAVEL_APP_INFO{"DRAVEL_APP_INFO",
                                            "DRAVEL_APP_INFO should be set from dravel"};

std::string_view name(AppLocale locale) noexcept {
    switch (locale) {
        case AppLocale::en_US:
            return "en_US";
        case AppLocale::zh_CN:
            return "zh_CN";
    }
    return "?";
}

std::string_view locale_text(AppLocale locale) noexcept {
    switch (locale) {
        case AppLocale::en_US:
            return "en-US";
        case AppLocale::zh_CN:
            return "zh-CN";
    }
    // A value outside the enum still gets a usable language tag here, whereas name() answers "?".
    return "en-US";
}

velto_lib::json::Json device_info_to_value(const DeviceInfo& info) {
    velto_lib::json::Json value = velto_lib::json::Json::object();
    value["uid"] = info.uid;
    value["name"] = info.name;
    value["model"] = info.model;
    value["os_type"] = info.os_type;
    value["memory_size"] = info.memory_size;
    value["active_cpu"] = info.active_cpu;
    value["language"] = info.language;
    value["os_version"] = info.os_version;
    return value;
}

namespace {
// Dumping through Json adds the quotes and escapes, so a line break inside a value shows as \n and
// the log form stays on one line.
std::string text(const std::string& s) {
    return velto_lib::json::Json(s).dump();
}
}  // namespace

// Taken by value, so the caller's record keeps its uid.
DeviceInfo without_machine_id(DeviceInfo info) {
    info.uid = "<hidden>";
    return info;
}

std::string debug_string(const DeviceInfo& d) {
    return fmt::format(
        "DeviceInfo {{ uid: {}, name: {}, model: {}, os_type: {}, memory_size: {}, active_cpu: "
        "{}, language: {}, os_version: {} }}",
        text(d.uid), text(d.name), text(d.model), text(d.os_type), d.memory_size, d.active_cpu,
        text(d.language), text(d.os_version));
}

std::string debug_string(const DravelAppInfo& a) {
    return fmt::format(
        "DravelAppInfo {{ version: {}, build_version: {}, velto_app_dir: {}, locale: {} }}",
        a.version, text(a.build_version), text(a.velto_app_dir), name(a.locale));
}

std::string debug_string(const VarsFromDravel& v) {
    return fmt::format("VarsFromDravel {{ device_info: {}, dravel_app_info: {} }}",
                       debug_string(v.device_info), debug_string(v.dravel_app_info));
}

}  // namespace velto_engine::shell_info
