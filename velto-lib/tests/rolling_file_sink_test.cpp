/*
 * Writes through the sink into a scratch folder and inspects the files it leaves. The current file
 * is rolled as soon as a line takes it past the limit: it becomes archive 0, older archives move
 * up by one, and the one beyond the last place is dropped. Test lines end in a running number,
 * which lets the tests prove that no line is lost or repeated between two files.
 */
#include "velto-lib/log/rolling_file_sink.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "test-support/scratch_folder.hpp"

namespace {

using dravel_test::read_lines;
using dravel_test::ScratchFolder;

using velto_lib::log::RollingFileSink;

// The sequence number that each test line ends with.
long last_number_in(const std::filesystem::path& file) {
    // Takes what follows the last blank. An empty file gives -1, while a last line that does not
    // end in a number makes stol throw.
    const std::vector<std::string> lines = read_lines(file);
    if (lines.empty()) return -1;
    return std::stol(lines.back().substr(lines.back().rfind(' ') + 1));
}
long first_number_in(const std::filesystem::path& file) {
    const std::vector<std::string> lines = read_lines(file);
    if (lines.empty()) return -1;
    return std::stol(lines.front().substr(lines.front().rfind(' ') + 1));
}

TEST(RollingFile, ElevenMebibytesLeaveTheCurrentFileAndTenArchivesNewestFirst) {
    ScratchFolder folder("dravel-log");
    auto sink = RollingFileSink::open(folder.path(), "velto_engine");
    ASSERT_TRUE(sink.has_value()) << sink.error().message;

    const std::string filler(1000, 'x');
    std::uintmax_t written = 0;
    // About 11.5 MiB cause eleven rolls at a little over 1 MiB each, one more than there are
    // archives, so the oldest must have been dropped. The spare half MiB leaves room for the
    // overshoot of each roll and for the rough size estimate.
    for (long n = 0; written <= 11u * 1048576 + 524288; ++n) {
        const std::string message = filler + " " + std::to_string(n);
        (*sink)->log(spdlog::details::log_msg(spdlog::source_loc{"a.cpp", 1, ""}, "t",
                                              spdlog::level::info, message));
        written += message.size() + 60;  // roughly: the line's other fields
    }

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_THAT(names, ::testing::UnorderedElementsAre(
                           "velto_engine.log", "velto_engine.0.log", "velto_engine.1.log",
                           "velto_engine.2.log", "velto_engine.3.log", "velto_engine.4.log",
                           "velto_engine.5.log", "velto_engine.6.log", "velto_engine.7.log",
                           "velto_engine.8.log", "velto_engine.9.log"));

    // Each archive was rolled once it passed 1 MiB, and each newer file picks up where the next
    // older one stopped.
    for (int index = 0; index < RollingFileSink::ARCHIVES; ++index) {
        SCOPED_TRACE(index);
        const std::filesystem::path archive = (*sink)->archive_path(index);
        EXPECT_GT(std::filesystem::file_size(archive), RollingFileSink::ROLL_ABOVE_BYTES);
        // The line that crosses the limit is still written to the old file, so an archive exceeds
        // it by at most one line, here somewhat over 1000 bytes.
        EXPECT_LT(std::filesystem::file_size(archive), RollingFileSink::ROLL_ABOVE_BYTES + 2000);
        // Archive 0 is the newest, so what follows it is the current file; for the others it is
        // the archive with the next lower index.
        const std::filesystem::path newer =
            index == 0 ? (*sink)->current_path() : (*sink)->archive_path(index - 1);
        EXPECT_EQ(first_number_in(newer), last_number_in(archive) + 1);
    }
}

TEST(RollingFile, KeepsWritingAfterARoll) {
    ScratchFolder folder("dravel-log");
    auto sink = RollingFileSink::open(folder.path(), "velto_backend");
    ASSERT_TRUE(sink.has_value());
    // The text alone is as long as the limit, so with its other fields this single line passes it.
    const std::string big(RollingFileSink::ROLL_ABOVE_BYTES, 'y');
    (*sink)->log(spdlog::details::log_msg(spdlog::source_loc{"a.cpp", 1, ""}, "t",
                                          spdlog::level::info, big));
    // The roll happens right after the write and leaves a new, empty current file, without waiting
    // for the next message.
    EXPECT_EQ(std::filesystem::file_size((*sink)->current_path()), 0u);
    (*sink)->log(spdlog::details::log_msg(spdlog::source_loc{"a.cpp", 1, ""}, "t",
                                          spdlog::level::info, "after 1"));
    EXPECT_EQ(last_number_in((*sink)->current_path()), 1);
    EXPECT_TRUE(std::filesystem::exists((*sink)->archive_path(0)));
    // One archive proves that the short second line caused no further roll.
    EXPECT_FALSE(std::filesystem::exists((*sink)->archive_path(1)));
}

TEST(RollingFile, FolderThatCannotHoldTheFileIsAnError) {
    ScratchFolder folder("dravel-log");
    // The sink does not create the folder; the failure comes back as an error value and not as an
    // exception.
    const auto sink = RollingFileSink::open(folder.path() / "missing", "velto_engine");
    ASSERT_FALSE(sink.has_value());
    EXPECT_THAT(sink.error().message, ::testing::StartsWith("cannot open the log file "));
}

}  // namespace
