/*
 * Checks how a program and its arguments become one Windows command line: single arguments against
 * a shared quoting table, then whole lines, then input that must be refused with code 87.
 */
#include "velto-platform/os/windows_command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "velto-platform/tests/windows_quoting_cases.hpp"

namespace {

using velto_os::quote_windows_argument;
using velto_os::windows_command_line;

TEST(WindowsCommandLine, QuotesOnlyWhatNeedsIt) {
    for (const QuotingCase& c : QUOTING_CASES) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(quote_windows_argument(c.argument), c.quoted);
    }
}

TEST(WindowsCommandLine, ProgramThenEachArgument) {
    const auto line = windows_command_line(
        "rundll32", {"url.dll,FileProtocolHandler", "https://dravel.app/docs?from=app&version=3"});
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(*line,
              "rundll32 url.dll,FileProtocolHandler https://dravel.app/docs?from=app&version=3");
    EXPECT_EQ(windows_command_line(R"(C:\Program Files\Dravel\DravelUI.exe)", {}).value(),
              R"("C:\Program Files\Dravel\DravelUI.exe")");
    // An empty argument has to appear as a pair of quotes, or it would vanish from the line.
    EXPECT_EQ(windows_command_line("a", {"", "b c"}).value(), R"(a "" "b c")");
}

TEST(WindowsCommandLine, RefusesWhatCannotBeWritten) {
    // The explicit lengths 7 and 5 keep the embedded NUL; built from the literal alone, the string
    // would stop there.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"", {}},
        {"a\"b", {}},
        {"prog", {std::string("one\0two", 7)}},
        {std::string("pr\0og", 5), {}},
    };
    for (const auto& [program, args] : cases) {
        SCOPED_TRACE(program);
        const auto line = windows_command_line(program, args);
        ASSERT_FALSE(line.has_value());
        EXPECT_EQ(line.error().code, 87);
    }
}

}  // namespace
