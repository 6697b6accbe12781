#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "velto-platform/os/processes.hpp"

namespace {

// Waits, within `limit`, for `file` to hold `size` bytes; gives what it holds then.
std::string wait_for_content(const std::filesystem::path& file, std::size_t size,
                             std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string text;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream read;
        read << in.rdbuf();
        text = read.str();
        if (text.size() >= size) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text;
}

TEST(PosixProcesses, ArgumentsReachTheChildExactlyAsGiven) {
    std::random_device random;
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("dravel-spawn-" + std::to_string(random()));
    const std::string awkward = "a b \"c\" & $(touch x) ; 'd'";
    // The script writes its second argument into the file named by its first, then renames it
    // into place so a reader never sees half of it.
    const auto started = velto_os::processes().spawn_detached(
        "sh", {"-c", "printf '%s' \"$2\" > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"", "sh", out.string(),
               awkward});
    ASSERT_TRUE(started.has_value()) << started.error().message;
    EXPECT_EQ(wait_for_content(out, awkward.size(), std::chrono::seconds(10)), awkward);
    std::filesystem::remove(out);
}

TEST(PosixProcesses, MissingProgramIsAnError) {
    const auto started =
        velto_os::processes().spawn_detached("dravel-no-such-program", {"https://dravel.app"});
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().code, ENOENT);
}

TEST(PosixProcesses, NulInAnArgumentIsRefused) {
    const auto started = velto_os::processes().spawn_detached("true", {std::string("a\0b", 3)});
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().code, EINVAL);
}

}  // namespace
