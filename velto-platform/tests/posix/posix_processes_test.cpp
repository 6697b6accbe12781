#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "velto-platform/os/processes.hpp"
#include "velto-platform/os/program_launch.hpp"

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

// A descriptor this process holds open without close-on-exec (a listening socket, say) does not
// reach the children it starts, by either way of starting them.
TEST(PosixProcesses, ChildrenGetTheStandardStreamsOnly) {
    const int held = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC
    ASSERT_GE(held, 3);
    std::random_device random;
    const auto dir =
        std::filesystem::temp_directory_path() / ("dravel-fds-" + std::to_string(random()));
    std::filesystem::create_directories(dir);
    // The shell's own test, so /proc/self is the started program; then renamed into place.
    const std::string probe = "if [ -e /proc/self/fd/" + std::to_string(held) +
                              " ]; then r=open; else r=closed; fi; printf %s $r > \"$OUT.tmp\"" +
                              " && mv \"$OUT.tmp\" \"$OUT\"";
    const auto script = dir / "probe.sh";
    std::ofstream(script) << "#!/bin/sh\n" << probe << "\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);

    const auto by_spawn = dir / "spawn";
    ::setenv("OUT", by_spawn.c_str(), 1);
    ASSERT_TRUE(velto_os::processes().spawn_detached("sh", {"-c", probe}).has_value());
    EXPECT_EQ(wait_for_content(by_spawn, 6, std::chrono::seconds(10)), "closed");
    ::unsetenv("OUT");

    const auto by_launch = dir / "launch";
    ASSERT_TRUE(
        velto_os::start_program_with_environment(script.string(), {{"OUT", by_launch.string()}})
            .has_value());
    EXPECT_EQ(wait_for_content(by_launch, 6, std::chrono::seconds(10)), "closed");
    ::close(held);
    std::filesystem::remove_all(dir);
}

}  // namespace
