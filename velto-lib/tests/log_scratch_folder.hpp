// log_scratch_folder.hpp -- a fresh folder per test, removed afterwards (discovered tests run in
// parallel processes, so each needs its own).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// Owns one folder from construction to destruction. It takes the name of the running test, so it
// has to be created while a test runs; outside one GoogleTest gives a null info.
class LogScratchFolder {
  public:
    LogScratchFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::random_device random;
        // The random number keeps apart runs of the same test and tests of the same name in
        // different suites.
        path_ = std::filesystem::temp_directory_path() /
                (std::string("dravel-log-") + info->name() + "-" + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~LogScratchFolder() {
        // The error code overload reports failure without throwing, which a destructor must not
        // do.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would delete the same folder a second time.
    LogScratchFolder(const LogScratchFolder&) = delete;
    LogScratchFolder& operator=(const LogScratchFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The file's lines without their line feeds.
inline std::vector<std::string> read_lines(const std::filesystem::path& file) {
    // Binary mode keeps a carriage return visible at the end of a line on Windows.
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline std::string read_all(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
