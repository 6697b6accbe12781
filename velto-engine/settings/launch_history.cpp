/*
 * Updates the launch record in a MetaSettings value and formats its times. Each record_launch call
 * overwrites the last-launch fields, fills the first-launch fields only while they are empty, and
 * raises the counter. The times are stored as text made by rfc3339_utc, and the overload taking an
 * Environment only picks out its version and build number.
 */
#include "velto-engine/settings/launch_history.hpp"

#include <fmt/format.h>

namespace velto_engine::settings {

std::string rfc3339_utc(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // The clock's tick length differs between platforms; nanoseconds give the fraction code below
    // one fixed unit.
    const auto since_epoch = duration_cast<nanoseconds>(time.time_since_epoch());
    // floor rounds towards the past, unlike duration_cast, so times before 1970 work too: one
    // second before the epoch gives 1969-12-31 and 23:59:59, never a negative time of day.
    const auto day = floor<days>(sys_time<nanoseconds>(since_epoch));
    const year_month_day date(day);
    const auto in_day = sys_time<nanoseconds>(since_epoch) - day;
    const hh_mm_ss<nanoseconds> clock(in_day);
    const auto fraction = clock.subseconds().count();

    std::string text =
        fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", int(date.year()), unsigned(date.month()),
                    unsigned(date.day()), clock.hours().count(), clock.minutes().count(),
                    clock.seconds().count());
    // Trailing groups of zeros choose the width: 120'000'000 ns gives ".120", 1'500'000 ns gives
    // ".001500", and 1 ns gives ".000000001".
    if (fraction != 0) {
        if (fraction % 1'000'000 == 0) {
            text += fmt::format(".{:03}", fraction / 1'000'000);
        } else if (fraction % 1'000 == 0) {
            text += fmt::format(".{:06}", fraction / 1'000);
        } else {
            text += fmt::format(".{:09}", fraction);
        }
    }
    return text + "+00:00";
}

void record_launch(MetaSettings& meta, std::string_view host_app_version,
                   std::string_view host_app_build_number,
                   std::chrono::system_clock::time_point now) {
    const std::string version = fmt::format("{} ({})", host_app_version, host_app_build_number);
    // Version and time are tested separately, so a record holding only one of them gets just the
    // other filled in.
    if (!meta.host_app_version_first_launch || meta.host_app_version_first_launch->empty())
        meta.host_app_version_first_launch = version;
    meta.host_app_version_last_launch = version;

    const std::string time = rfc3339_utc(now);
    if (meta.time_first_launch.empty()) meta.time_first_launch = time;
    meta.time_last_launch = time;

    ++meta.launched_times;  // unsigned: the count wraps to 0 after 2^64 - 1
}

void record_launch(MetaSettings& meta, const environment::Environment& env,
                   std::chrono::system_clock::time_point now) {
    record_launch(meta, env.host_app_version, env.host_app_build_number, now);
}

}  // namespace velto_engine::settings
