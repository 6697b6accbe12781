/*
 * Checks that CaptureLogs stores log lines from its level upwards with target, text and source
 * position, and that captures can nest. Creating one changes which levels are enabled, and its end
 * takes that back.
 */
#include "velto-lib/log/capture_logs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;
using velto_lib::log::CapturedLine;
using velto_lib::log::CaptureLogs;
using velto_lib::log::Level;

TEST(CaptureLogs, RecordsLinesAtItsLevelWithTheirTargets) {
    CaptureLogs logs(Level::debug);
    // The next two log calls must stay on the two lines right after this one, because the expected
    // positions are line and line + 1.
    const int line = __LINE__ + 1;
    VLOG_INFO("velto_engine::config::hot_reload", "hot_reload: {} {}", "mtime", 1);
    VLOG_DEBUG("dravel_next::startup", "dvn 0");
    VLOG_TRACE("dravel_next::startup", "too verbose");
    EXPECT_THAT(logs.lines(),
                ElementsAre(CapturedLine{Level::info, "velto_engine::config::hot_reload",
                                         "hot_reload: mtime 1",
                                         "velto-lib/tests/capture_logs_test.cpp", line},
                            CapturedLine{Level::debug, "dravel_next::startup", "dvn 0",
                                         "velto-lib/tests/capture_logs_test.cpp", line + 1}));
    EXPECT_THAT(logs.messages("dravel_next::startup"), ElementsAre("dvn 0"));
    logs.clear();
    EXPECT_TRUE(logs.messages().empty());
}

TEST(CaptureLogs, LevelsFallBackWhenItEnds) {
    // Info may already be enabled outside the test, so the state found here is the reference, not
    // a fixed value.
    const bool info_before = velto_lib::log::enabled(Level::info);
    {
        CaptureLogs outer(Level::warn);
        {
            CaptureLogs inner(Level::trace);
            EXPECT_TRUE(velto_lib::log::enabled(Level::trace));
            VLOG_WARN("t", "both");
            EXPECT_THAT(inner.messages(), ElementsAre("both"));
        }
        EXPECT_EQ(velto_lib::log::enabled(Level::info), info_before);
        VLOG_ERROR("t", "outer only");
        // The inner capture did not hide its line from the outer one.
        EXPECT_THAT(outer.messages(), ElementsAre("both", "outer only"));
    }
    EXPECT_EQ(velto_lib::log::enabled(Level::info), info_before);
}

}  // namespace
