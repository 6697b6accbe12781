/*
 * Checks how fatal errors are reported and what they end. fatal logs two messages under the name
 * given to the hook, first the place and text, then a backtrace, and throws FatalError.
 * run_guarded catches what leaves its function, so the thread ends and the process goes on. An
 * exception that escapes an unguarded thread, or a call of fatal_exit, ends the process with code
 * 101.
 */
#include "velto-lib/fatal/panic_hook.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "velto-lib/fatal/fatal.hpp"
#include "velto-lib/log/capture_logs.hpp"

namespace {

using ::testing::ElementsAre;
using ::testing::SizeIs;
using ::testing::StartsWith;
using velto_lib::FatalError;
using velto_lib::log::CaptureLogs;
using velto_lib::log::Level;

TEST(PanicHook, FatalReportsPlaceAndMessageThenABacktraceAndThrows) {
    velto_lib::install_panic_hook("dravel_next");
    CaptureLogs logs(Level::error);
    // Points at the fatal call two lines below. The expected text also holds column 25, the
    // opening parenthesis of that call, so changing its indentation breaks the test as surely as
    // moving it.
    const int line = __LINE__ + 2;
    try {
        velto_lib::fatal("DEVICE_INFO already set");
        ADD_FAILURE() << "fatal returned";
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), "DEVICE_INFO already set");
    }
    const std::vector<std::string> messages = logs.messages("dravel_next");
    ASSERT_THAT(messages, SizeIs(2));
    EXPECT_EQ(messages[0], "PANIC at velto-lib/tests/panic_hook_test.cpp:" + std::to_string(line) +
                               ":25: DEVICE_INFO already set");
    EXPECT_THAT(messages[1], StartsWith("PANIC backtrace:\n"));
    EXPECT_GT(messages[1].size(), std::string("PANIC backtrace:\n").size());
}

TEST(PanicHook, LeavesNoTraceWhileLoggingIsOff) {
    velto_lib::install_panic_hook("velto");
    // No capture is active here, so logging must be off at this point; the test means nothing
    // otherwise. The error must still be thrown, with nothing printed to stderr instead.
    ASSERT_FALSE(velto_lib::log::enabled(Level::error));
    testing::internal::CaptureStderr();
    EXPECT_THROW(velto_lib::fatal("quiet"), FatalError);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(PanicHook, GuardedThreadEndsAloneWhateverEndsIt) {
    velto_lib::install_panic_hook("dravel_next");
    CaptureLogs logs(Level::error);
    // Each thread is joined before the next starts, which fixes the order of the reports.
    std::thread([] { velto_lib::run_guarded([] { velto_lib::fatal("hook thread"); }); }).join();
    std::thread([] {
        // An exception thrown directly carries no source place, so it is reported at an unknown
        // location; one that is no std::exception has no text either.
        velto_lib::run_guarded([] { throw std::runtime_error("bad thing"); });
    }).join();
    std::thread([] { velto_lib::run_guarded([] { throw 42; }); }).join();

    std::vector<std::string> firsts;
    // Cuts off the line and column. A report without ".cpp:" stays whole, because substr with npos
    // takes everything.
    for (const std::string& m : logs.messages("dravel_next"))
        if (!m.starts_with("PANIC backtrace:")) firsts.push_back(m.substr(0, m.find(".cpp:")));
    EXPECT_THAT(firsts, ElementsAre("PANIC at velto-lib/tests/panic_hook_test",
                                    "PANIC at <unknown location>: bad thing",
                                    "PANIC at <unknown location>: <non-string panic payload>"));
}

TEST(PanicHookDeathTest, FatalExitEndsTheProcessWith101) {
    // The statement runs in a child process, so the exit does not end the test program.
    EXPECT_EXIT(velto_lib::fatal_exit("Failed to create mutex: 5"), ::testing::ExitedWithCode(101),
                "");
}

// The hook is installed inside the child's statement, and the escaping exception must lead to an
// ordinary exit with 101 and not to an abort.
TEST(PanicHookDeathTest, ExceptionEscapingAThreadEndsTheProcessWith101) {
    EXPECT_EXIT(
        {
            velto_lib::install_panic_hook("dravel_next");
            std::thread([] { throw std::runtime_error("escaped"); }).join();
        },
        ::testing::ExitedWithCode(101), "");
}

}  // namespace
