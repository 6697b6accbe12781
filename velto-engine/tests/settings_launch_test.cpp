/*
 * Checks the text rfc3339_utc gives for a time and what record_launch changes in a MetaSettings,
 * against strings written out by hand. The times come from fixed dates, so no result depends on
 * when the tests run. They are built in nanoseconds and then cast to the system clock's own
 * duration, because the two functions take its time points and that tick differs between
 * platforms. The launch tests start from a fresh MetaSettings and look at the fields after one or
 * two calls.
 */
#include "velto-engine/settings/launch_history.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace velto_engine::settings {
namespace {

using namespace std::chrono;
using std::chrono::April;

// 2024-04-27 08:05:09 UTC
const sys_time<nanoseconds> BASE = sys_days{2024y / April / 27} + 8h + 5min + 9s;

struct TimeCase {
    const char* name;
    nanoseconds fraction;
    const char* text;
};
// Found by the test framework through the argument type, so a failing case shows its name instead
// of the raw bytes of the struct.
void PrintTo(const TimeCase& c, std::ostream* os) {
    *os << c.name;
}

class Rfc3339 : public ::testing::TestWithParam<TimeCase> {};

TEST_P(Rfc3339, WritesTheFewestFractionDigitsThatHoldTheTime) {
    const auto at = time_point_cast<system_clock::duration>(BASE + GetParam().fraction);
    EXPECT_EQ(rfc3339_utc(at), GetParam().text);
}

// Fractions come in groups of three digits: 100ms is written as .100 and not .1, and 1us needs six
// digits, .000001. A whole second has no fraction and no point.
INSTANTIATE_TEST_SUITE_P(
    LaunchHistory, Rfc3339,
    ::testing::Values(TimeCase{"whole_second", 0ns, "2024-04-27T08:05:09+00:00"},
                      TimeCase{"milliseconds", 123ms, "2024-04-27T08:05:09.123+00:00"},
                      TimeCase{"hundred_milliseconds", 100ms, "2024-04-27T08:05:09.100+00:00"},
                      TimeCase{"microseconds", 123456us, "2024-04-27T08:05:09.123456+00:00"},
                      TimeCase{"one_microsecond", 1us, "2024-04-27T08:05:09.000001+00:00"},
                      // Windows' clock counts in 100 ns steps: nine digits there.
                      TimeCase{"hundred_nanoseconds", 1234500ns,
                               "2024-04-27T08:05:09.001234500+00:00"},
                      TimeCase{"nanoseconds", 123456789ns, "2024-04-27T08:05:09.123456789+00:00"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each field after the year has one digit here, so a missing leading zero would show. A default
// time point is the epoch, which covers the zero value.
TEST(Rfc3339, PadsEveryFieldOfTheDate) {
    const auto at =
        time_point_cast<system_clock::duration>(sys_days{2001y / January / 2} + 3h + 4min + 5s);
    EXPECT_EQ(rfc3339_utc(at), "2001-01-02T03:04:05+00:00");
    EXPECT_EQ(rfc3339_utc(system_clock::time_point{}), "1970-01-01T00:00:00+00:00");
}

TEST(RecordLaunch, FirstLaunchSetsBothVersionsAndTimes) {
    MetaSettings meta;
    const auto now = time_point_cast<system_clock::duration>(BASE + 250ms);
    record_launch(meta, "3.1.0", "512", now);
    EXPECT_EQ(meta.host_app_version_first_launch, "3.1.0 (512)");
    EXPECT_EQ(meta.host_app_version_last_launch, "3.1.0 (512)");
    EXPECT_EQ(meta.time_first_launch, "2024-04-27T08:05:09.250+00:00");
    EXPECT_EQ(meta.time_last_launch, "2024-04-27T08:05:09.250+00:00");
    EXPECT_EQ(meta.launched_times, 1u);
}

TEST(RecordLaunch, LaterLaunchesKeepTheFirstAndMoveTheLast) {
    MetaSettings meta;
    record_launch(meta, "3.1.0", "512", time_point_cast<system_clock::duration>(BASE));
    record_launch(meta, "3.2.0", "600", time_point_cast<system_clock::duration>(BASE + 24h));
    EXPECT_EQ(meta.host_app_version_first_launch, "3.1.0 (512)");
    EXPECT_EQ(meta.host_app_version_last_launch, "3.2.0 (600)");
    EXPECT_EQ(meta.time_first_launch, "2024-04-27T08:05:09+00:00");
    EXPECT_EQ(meta.time_last_launch, "2024-04-28T08:05:09+00:00");
    EXPECT_EQ(meta.launched_times, 2u);
}

// An empty first version counts as not set and is filled, while the first time already there
// stays. The count is at the largest 64-bit value, so one more launch wraps it to 0.
TEST(RecordLaunch, EmptyFirstVersionIsFilledAndTheCountWraps) {
    MetaSettings meta;
    meta.host_app_version_first_launch = "";
    meta.time_first_launch = "2020-01-01T00:00:00+00:00";
    meta.launched_times = 18446744073709551615u;
    environment::Environment env;
    env.host_app_version = "0.0.0";
    env.host_app_build_number = "0";
    record_launch(meta, env, time_point_cast<system_clock::duration>(BASE));
    EXPECT_EQ(meta.host_app_version_first_launch, "0.0.0 (0)");
    EXPECT_EQ(meta.time_first_launch, "2020-01-01T00:00:00+00:00");
    EXPECT_EQ(meta.launched_times, 0u);
}

}  // namespace
}  // namespace velto_engine::settings
