/*
 * Runs try_build_environment against simulated known folders that point into a scratch folder. One
 * test takes the success path: it compares the returned paths, looks for the folders on disk and
 * repeats the call. The other provokes two failures and pins their messages.
 */
#include "velto-engine/environment/environment.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "test-support/scratch_folder.hpp"
#include "velto-platform/os/sim/sim_known_folders.hpp"

namespace {
using velto_engine::environment::Environment;
using velto_engine::environment::try_build_environment;
namespace fs = std::filesystem;

class EnvironmentTest : public ::testing::Test {
  protected:
    // Must stay declared before root_, which is initialised from it; members are built in
    // declaration order.
    dravel_test::ScratchFolder folder_{"dravel-environment"};
    const fs::path root_ = folder_.path();
};

TEST_F(EnvironmentTest, AFreshAccountGetsTheDataFolderWithLogsAndDb) {
    velto_os::sim::SimKnownFolders folders(root_ / "AppData" / "Local");
    auto env = try_build_environment(folders);
    ASSERT_TRUE(env.has_value()) << env.error().message;

    const fs::path data = root_ / "AppData" / "Local" / "rwn" / "Dravel" / "data";
    EXPECT_EQ(*env, (Environment{"0.0.0", "0", "Debug", data / "logs", data, data / "db"}));
    for (const auto& dir : {data, data / "logs", data / "db"}) {
        SCOPED_TRACE(dir.string());
        EXPECT_TRUE(fs::is_directory(dir));
    }
    auto again = try_build_environment(folders);
    EXPECT_EQ(again, env) << "existing folders are fine";
}

TEST_F(EnvironmentTest, FailsWithoutTheKnownFolderOrWhenAFolderCannotBeMade) {
    velto_os::sim::SimKnownFolders missing;
    auto no_folder = try_build_environment(missing);
    ASSERT_FALSE(no_folder.has_value());
    EXPECT_EQ(no_folder.error().message,
              "cannot find the local application data folder: known folder LocalAppData not found");

    // A file where the organisation folder should be.
    std::ofstream(root_ / "rwn") << "not a folder";
    // Here root_ itself is the known folder, so the data path runs through root_/rwn, which is now
    // a file. Only the start of the message is compared; the text after the last colon is left
    // open.
    velto_os::sim::SimKnownFolders blocked(root_);
    auto not_made = try_build_environment(blocked);
    ASSERT_FALSE(not_made.has_value());
    EXPECT_TRUE(not_made.error().message.starts_with(
        "cannot create folder " + (root_ / "rwn" / "Dravel" / "data").string() + ": "))
        << not_made.error().message;
}

}  // namespace
