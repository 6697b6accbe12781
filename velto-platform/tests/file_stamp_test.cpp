// The file stamp on whichever backend the build has: size, a modification time on the system
// clock's epoch, and a resolution finer than a second.
#include "velto-platform/os/file_stamp.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "test-support/scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;

TEST(FileStamp, SizeTimeAndSubSecondResolution) {
    const dravel_test::ScratchFolder folder("dravel-stamp");
    const fs::path file = folder.path() / "keymap.jsonc";

    EXPECT_FALSE(velto_os::file_stamp(file).has_value()) << "a missing file has no stamp";

    const auto before = std::chrono::system_clock::now();
    std::ofstream(file, std::ios::binary) << "12345";
    const auto first = velto_os::file_stamp(file);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size, 5u);
    // On the system clock's epoch (Windows counts from 1601): near the moment of writing.
    EXPECT_LT(std::chrono::abs(first->modified - before), std::chrono::minutes(5));

    // Rewritten with the same size until the file system's clock moves (bounded). A file system
    // finer than a second shows the move within the second; one that crossed a second starts over.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool sub_second = false;
    auto earlier = *first;
    while (!sub_second && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::ofstream(file, std::ios::binary | std::ios::trunc) << "67890";
        const auto later = velto_os::file_stamp(file);
        ASSERT_TRUE(later.has_value());
        if (later->modified == earlier.modified) continue;
        sub_second = std::chrono::floor<std::chrono::seconds>(later->modified) ==
                     std::chrono::floor<std::chrono::seconds>(earlier.modified);
        earlier = *later;
    }
    EXPECT_TRUE(sub_second) << "two writes within one second share a stamp";
}

}  // namespace
