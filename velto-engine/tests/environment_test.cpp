#include "velto-engine/environment/environment.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "velto-platform/os/sim/sim_known_folders.hpp"

namespace {
using velto_engine::environment::Environment;
using velto_engine::environment::try_build_environment;
namespace fs = std::filesystem;

// A fresh folder of this test's own (discovered tests run in parallel processes).
class EnvironmentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = fs::temp_directory_path() / "dravel-environment-test" / info->name();
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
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
    velto_os::sim::SimKnownFolders blocked(root_);
    auto not_made = try_build_environment(blocked);
    ASSERT_FALSE(not_made.has_value());
    EXPECT_TRUE(not_made.error().message.starts_with(
        "cannot create folder " + (root_ / "rwn" / "Dravel" / "data").string() + ": "))
        << not_made.error().message;
}

}  // namespace
