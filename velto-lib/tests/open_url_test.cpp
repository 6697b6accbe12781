/*
 * Opens URLs through a simulated process starter, so no browser is launched and each start can be
 * compared as a record. open_url passes the URL to the platform's handler program and logs under a
 * fixed target. The tests check the recorded start, the log lines and, when the start fails, the
 * error handed back to the caller.
 */
#include "velto-lib/url/open_url.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "velto-lib/log/capture_logs.hpp"
#include "velto-platform/os/sim/sim_processes.hpp"

namespace {

using ::testing::ElementsAre;
using velto_lib::log::CaptureLogs;
using velto_lib::log::Level;
using velto_lib::url::open_url;
using velto_os::sim::SimProcesses;
using velto_os::sim::UserStartRecord;

constexpr const char* TARGET = "velto_lib::traits::extensions::url_str_extended";

// Builds the start record expected on the current platform. The url is the raw argument, while
// line is the same URL as it appears in the joined command line, where quoting may change it.
UserStartRecord handler_for(const std::string& url, const std::string& line) {
#ifdef _WIN32
    // On Windows the URL follows a fixed first argument; elsewhere it is the sole argument.
    return {"C:\\Windows\\System32\\rundll32.exe",
            {"url.dll,FileProtocolHandler", url},
            "\"C:\\Windows\\System32\\rundll32.exe\" url.dll,FileProtocolHandler " + line,
            velto_os::StdStreams::inherit,
            velto_os::UserRights::own};
#else
    return {"xdg-open",
            {url},
            "\"xdg-open\" " + line,
            velto_os::StdStreams::inherit,
            velto_os::UserRights::own};
#endif
}

TEST(OpenUrl, HandsTheUrlUnchangedAsOneArgumentEachTime) {
    SimProcesses processes;
    CaptureLogs logs(Level::debug);
    const std::string docs = "https://dravel.app/docs?from=app&version=3.1.1";
    // The blank and the quotes tell the two forms apart: the argument stays as it is, while the
    // command line wraps it in quotes and puts a backslash before each inner quote.
    const std::string spaced = "https://dravel.app/a b?q=\"x\"";
    ASSERT_TRUE(open_url(docs, processes).has_value());
    ASSERT_TRUE(open_url(spaced, processes).has_value());
    EXPECT_THAT(processes.started_for_user(),
                ElementsAre(handler_for(docs, docs),
                            handler_for(spaced, R"("https://dravel.app/a b?q=\"x\"")")));
    EXPECT_THAT(logs.messages(TARGET), ElementsAre("open url -> " + docs, "open url success!",
                                                   "open url -> " + spaced, "open url success!"));
}

TEST(OpenUrl, FailedStartIsLoggedAndGiven) {
    SimProcesses processes;
    // Has to be set before the call, as it applies to the next start.
    processes.fail_next_start(velto_os::OsError("The system cannot find the file specified.", 2));
    CaptureLogs logs(Level::info);
    const auto opened = open_url("https://dravel.app/community", processes);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().message, "The system cannot find the file specified. (os error 2)");
    // The source line number is taken from the captured entry itself, so edits to the
    // implementation do not break the test; the other fields are compared with fixed values.
    EXPECT_THAT(logs.lines(),
                ElementsAre(velto_lib::log::CapturedLine{
                    Level::error, TARGET,
                    "failed to open url -> The system cannot find the file specified. (os error "
                    "2), arg -> https://dravel.app/community",
                    "velto-lib/url/open_url.cpp", logs.lines()[0].line}));
    EXPECT_TRUE(processes.started_for_user().empty());
}

}  // namespace
