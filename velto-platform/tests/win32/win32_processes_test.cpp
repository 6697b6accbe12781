/*
 * Checks quoting and starting of programs against the real system. A command line built by our
 * code is split by the system and compared with the arguments that went in, while the process
 * tests look at the result of a start.
 */
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>

#include "velto-platform/os/processes.hpp"
#include "velto-platform/os/windows_command_line.hpp"
#include "velto-platform/tests/windows_quoting_cases.hpp"

namespace {

// The first call asks for the size, the second fills the string. With the length passed in, no
// terminating null is counted, and an empty text gives size 0 and an empty result.
std::wstring widen(const std::string& text) {
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// The system's own splitter gives back exactly the arguments we quoted.
TEST(Win32CommandLine, CommandLineToArgvWSplitsItBack) {
    for (const QuotingCase& c : QUOTING_CASES) {
        SCOPED_TRACE(c.argument);
        // The final "last" shows that quoting the argument before it does not run into its
        // neighbour.
        const auto line = velto_os::windows_command_line("prog", {c.argument, "last"});
        ASSERT_TRUE(line.has_value());
        int count = 0;
        LPWSTR* argv = CommandLineToArgvW(widen(*line).c_str(), &count);
        ASSERT_NE(argv, nullptr);
        ASSERT_EQ(count, 3);
        EXPECT_EQ(std::wstring(argv[1]), widen(c.argument));
        EXPECT_EQ(std::wstring(argv[2]), L"last");
        LocalFree(argv);
    }
}

TEST(Win32Processes, StartsAProgramFromTheSystemFolder) {
    const auto started = velto_os::processes().spawn_detached("cmd", {"/c", "exit", "0"});
    EXPECT_TRUE(started.has_value()) << started.error().message;
}

TEST(Win32Processes, MissingProgramIsAnError) {
    const auto started =
        velto_os::processes().spawn_detached("dravel-no-such-program", {"https://dravel.app"});
    ASSERT_FALSE(started.has_value());
    // The system's error code must come through unchanged.
    EXPECT_EQ(started.error().code, ERROR_FILE_NOT_FOUND);
}

}  // namespace
