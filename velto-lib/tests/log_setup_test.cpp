/*
 * Runs the real log set-up against a scratch folder and reads back the file it writes. init_log
 * takes a level text, a folder and a base name, and must come before the macros can write and
 * before log_file_path can be asked. The set-up is state of the whole process and may happen once,
 * so the fixture resets it around each test. Wrong use ends in a FatalError whose text is checked.
 * Level parsing and source path naming are tested without the fixture, as they need no set-up.
 */
#include "velto-lib/log/log_setup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test-support/scratch_folder.hpp"
#include "velto-lib/fatal/fatal.hpp"
#include "velto-lib/log/log.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

using dravel_test::read_lines;
using dravel_test::ScratchFolder;

using ::testing::ElementsAre;
using ::testing::StrEq;
using ::testing::ThrowsMessage;
using velto_lib::FatalError;
using velto_lib::log::Level;
namespace log = velto_lib::log;

// Asks the system directly, because the log lines carry the system's thread id and the text of a
// std::thread::id need not match it.
std::string os_thread_id() {
#ifdef _WIN32
    return std::to_string(GetCurrentThreadId());
#else
    return std::to_string(syscall(SYS_gettid));
#endif
}

// The message part of each line: what follows the orange diamond.
std::vector<std::string> messages_of(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        const std::size_t at = line.find("\U0001F538 ");
        // The diamond takes four bytes in UTF-8 and the blank one, hence 5. A line without a
        // diamond is kept whole, which lets the append test see the text it wrote itself.
        out.push_back(at == std::string::npos ? line : line.substr(at + 5));
    }
    return out;
}

class LogSetup : public ::testing::Test {
  protected:
    void SetUp() override { log::detail::reset_for_tests(); }
    // TearDown runs before the folder member is destroyed, so the log is reset while its folder
    // still exists.
    void TearDown() override { log::detail::reset_for_tests(); }

    [[nodiscard]] std::filesystem::path current_file() const {
        return folder.path() / "velto_engine.log";
    }

    ScratchFolder folder{"dravel-log"};
};

// The banner has one line per level, with one more dash for each more detailed level: ERROR shows
// one, INFO three, TRACE five. The debug message after the set-up must add no line.
TEST_F(LogSetup, InfoLogsTheBannerUpToItsLevelThenDone) {
    ASSERT_TRUE(log::init_log("INFO", folder.path(), "velto_engine").has_value());
    VLOG_DEBUG("velto_lib::log", "not at INFO");
    EXPECT_THAT(
        messages_of(read_lines(current_file())),
        ElementsAre("-", "--", "---", "---------------- Logger init DONE ----------------"));
}

TEST_F(LogSetup, TraceLogsEveryBannerLine) {
    ASSERT_TRUE(log::init_log("TRACE", folder.path(), "velto_engine").has_value());
    EXPECT_THAT(messages_of(read_lines(current_file())),
                ElementsAre("-", "--", "---", "----", "-----",
                            "---------------- Logger init DONE ----------------"));
}

TEST_F(LogSetup, OffWritesNothingThenOrLater) {
    ASSERT_TRUE(log::init_log("OFF", folder.path(), "velto_engine").has_value());
    VLOG_ERROR("velto_lib::log", "an error");
    EXPECT_FALSE(log::enabled(Level::error));
    // Both outcomes count as writing nothing: no file at all, or an empty one.
    EXPECT_TRUE(!std::filesystem::exists(current_file()) ||
                std::filesystem::file_size(current_file()) == 0);
}

// Four threads write 300 long lines each at the same time. The pattern finds lines that were mixed
// together, the count finds lines that were lost.
TEST_F(LogSetup, LinesOfManyThreadsStayWhole) {
    ASSERT_TRUE(log::init_log("INFO", folder.path(), "velto_engine").has_value());
    constexpr int THREADS = 4;
    constexpr int LINES = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([t] {
            for (int n = 0; n < LINES; ++n)
                VLOG_INFO("velto_lib::log", "thread {} line {} {}", t, n, std::string(200, 'z'));
        });
    }
    for (std::thread& thread : threads) thread.join();

    // The pattern allows one digit for the thread number, so THREADS must stay at ten or below.
    const std::regex whole(
        R"(\d{6} \d{2}:\d{2}:\d{2}\.\d{3} I \d+ +\S+ \S+ +\S+ thread \d line \d+ z{200})");
    std::size_t ours = 0;
    for (const std::string& line : read_lines(current_file())) {
        // Skips the banner lines, which the pattern would not match.
        if (line.find(" thread ") == std::string::npos) continue;
        ++ours;
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
    }
    EXPECT_EQ(ours, static_cast<std::size_t>(THREADS * LINES));
}

TEST_F(LogSetup, LinesCarryTheOsThreadIdAndTheSourcePlace) {
    ASSERT_TRUE(log::init_log("info", folder.path(), "velto_engine").has_value());
    // The logging call must stay on the very next line, as the expected place is worked out from
    // here.
    const int line = __LINE__ + 1;
    VLOG_WARN("velto_lib::log", "look {}", 42);
    const std::vector<std::string> lines = read_lines(current_file());
    ASSERT_FALSE(lines.empty());
    std::string place = "velto-lib/tests/log_setup_test.cpp:" + std::to_string(line);
    std::string thread = os_thread_id();
    // Pads the id to four characters as the line format does; a longer id is left as it is.
    thread.resize(std::max<std::size_t>(thread.size(), 4), ' ');
    const std::string& last = lines.back();
    // The time is not known in advance, so the first 19 characters are checked for their shape and
    // the rest for its exact text.
    EXPECT_TRUE(
        std::regex_match(last.substr(0, 19), std::regex(R"(\d{6} \d{2}:\d{2}:\d{2}\.\d{3})")))
        << last;
    EXPECT_EQ(last.substr(19), " W " + thread + " \U0001F539 " + place + " \U0001F538 look 42");
    // A carriage return here would show that the file was written in text mode on Windows.
    EXPECT_EQ(lines.back().find('\r'), std::string::npos);
}

TEST_F(LogSetup, AppendsToTheFileOfAnEarlierRun) {
    {
        // The inner scope closes the stream, so the old line is on disk before the log opens the
        // same file.
        std::ofstream earlier(current_file(), std::ios::binary);
        earlier << "from before\n";
    }
    ASSERT_TRUE(log::init_log("ERROR", folder.path(), "velto_engine").has_value());
    EXPECT_THAT(messages_of(read_lines(current_file())), ElementsAre("from before", "-"));
}

TEST_F(LogSetup, KnowsTheLogFilePathAfterwards) {
    ASSERT_TRUE(log::init_log("WARN", folder.path(), "velto_backend").has_value());
    EXPECT_EQ(log::log_file_path(), folder.path() / "velto_backend.log");
}

TEST_F(LogSetup, LogFilePathBeforeTheSetUpIsFatal) {
    EXPECT_THAT([] { (void)log::log_file_path(); },
                ThrowsMessage<FatalError>(StrEq("the log must be inited before")));
}

TEST_F(LogSetup, SecondSetUpIsFatal) {
    ASSERT_TRUE(log::init_log("INFO", folder.path(), "velto_engine").has_value());
    // The folder is valid and the base name is a new one, so what makes this call fail is the
    // earlier set-up.
    EXPECT_THAT([&] { (void)log::init_log("INFO", folder.path(), "other"); },
                ThrowsMessage<FatalError>(StrEq("the log can ONLY be inited once!")));
}

TEST_F(LogSetup, MissingFolderIsFatal) {
    EXPECT_THAT([&] { (void)log::init_log("INFO", folder.path() / "missing", "velto_engine"); },
                ThrowsMessage<FatalError>(StrEq("log_dir must be a dir")));
    EXPECT_THAT([&] { (void)log::init_log("INFO", current_file(), "velto_engine"); },
                ThrowsMessage<FatalError>(StrEq("log_dir must be a dir")))
        << "a file is no folder";
}

TEST_F(LogSetup, UnknownLevelTextIsFatal) {
    EXPECT_THROW((void)log::init_log("VERBOSE", folder.path(), "velto_engine"), FatalError);
    // A level that cannot be parsed must leave no log file behind.
    EXPECT_FALSE(std::filesystem::exists(current_file()));
}

TEST(LogLevelText, IgnoresAsciiCase) {
    // Case is ignored but the text must match as a whole: a shortened word, a leading blank, a
    // longer word and the empty text all give no level.
    const std::pair<const char*, std::optional<Level>> cases[] = {
        {"info", Level::info},   {"Info", Level::info},   {"INFO", Level::info},
        {"off", Level::off},     {"Error", Level::error}, {"wArN", Level::warn},
        {"debug", Level::debug}, {"TRACE", Level::trace}, {"", std::nullopt},
        {"INF", std::nullopt},   {" INFO", std::nullopt}, {"WARNING", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(log::parse_level(text), expected);
    }
}

// A source is named from the repository's root whichever form of its path the compiler was
// given: absolute (a batch of sources names each by its absolute path) or relative to a build
// folder inside the repository (the form a compiler cache gives a source compiled alone).
TEST(LogSourcePath, NamesASourceFromTheRepositoryRoot) {
    EXPECT_STREQ(log::source_path(__FILE__), "velto-lib/tests/log_setup_test.cpp");
    // Leading ./ and ../ parts are dropped when a source folder of the repository follows. A path
    // from elsewhere, such as a system header, comes back unchanged, and so does the empty one.
    const std::pair<const char*, const char*> cases[] = {
        {"../../velto-lib/log/log.cpp", "velto-lib/log/log.cpp"},
        {"../velto/app/velto_app.cpp", "velto/app/velto_app.cpp"},
        {"./dravel-next/main/main.cpp", "dravel-next/main/main.cpp"},
        {"velto-engine/ui/toast.cpp", "velto-engine/ui/toast.cpp"},
        {"/usr/include/c++/12/thread", "/usr/include/c++/12/thread"},
        {"", ""},
    };
    for (const auto& [file, expected] : cases) {
        SCOPED_TRACE(file);
        EXPECT_STREQ(log::source_path(file), expected);
    }
    // A null file name gives an empty string, so the result can be used as text without a check.
    EXPECT_STREQ(log::source_path(nullptr), "");
}

}  // namespace
