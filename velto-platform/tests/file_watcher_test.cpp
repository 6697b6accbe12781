// The file watcher against a real folder, on whichever backend the build has (inotify natively,
// ReadDirectoryChangesW under Wine). Every wait is for an observed batch, bounded generously.
#include "velto-platform/os/file_watcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test-support/scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr auto LIMIT = std::chrono::seconds(20);

using dravel_test::ScratchFolder;
using dravel_test::write_file;

struct Batch {
    Clock::time_point at;
    velto_os::FileWatchBatch paths;

    [[nodiscard]] bool names(const std::string& file_name) const {
        if (!paths) return false;
        for (const fs::path& path : *paths)
            if (path.filename() == file_name) return true;
        return false;
    }
};

// Collects the batches a watcher hands over and lets a test wait for one.
class Recorder {
  public:
    velto_os::FileWatchHandler handler() {
        return [this](velto_os::FileWatchBatch batch) {
            {
                std::lock_guard lock(mutex_);
                batches_.push_back(Batch{Clock::now(), std::move(batch)});
            }
            changed_.notify_all();
        };
    }

    // The index of the first batch from `from` on that names `file_name`.
    std::optional<std::size_t> wait_for(const std::string& file_name, std::size_t from = 0) {
        std::unique_lock lock(mutex_);
        std::optional<std::size_t> found;
        changed_.wait_for(lock, LIMIT, [&] {
            for (std::size_t i = from; i < batches_.size(); ++i)
                if (batches_[i].names(file_name)) {
                    found = i;
                    return true;
                }
            return false;
        });
        return found;
    }

    std::vector<Batch> batches() {
        std::lock_guard lock(mutex_);
        return batches_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Batch> batches_;
};

// A marker file written after the changes under test closes them off: the batch that names it
// comes after every batch those changes produced.
std::size_t close_off(Recorder& recorder, const fs::path& folder, std::size_t after) {
    write_file(folder / "marker.txt", "m");
    const auto marker = recorder.wait_for("marker.txt", after + 1);
    EXPECT_TRUE(marker.has_value()) << "the marker file was never reported";
    return marker.value_or(recorder.batches().size());
}

std::size_t batches_naming(const std::vector<Batch>& batches, const std::string& file_name,
                           std::size_t until) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < until && i < batches.size(); ++i)
        count += batches[i].names(file_name) ? 1 : 0;
    return count;
}

class FileWatcher : public ::testing::Test {
  protected:
    void SetUp() override { write_file(keymap_, "{}"); }

    void start(milliseconds debounce) {
        auto watcher = velto_os::watch_folder(folder_.path(), debounce, recorder_.handler());
        ASSERT_TRUE(watcher.has_value()) << watcher.error().message;
        watcher_ = std::move(*watcher);
    }

    ScratchFolder folder_;
    fs::path keymap_ = folder_.path() / "keymap.jsonc";
    Recorder recorder_;
    std::unique_ptr<velto_os::FileWatcher> watcher_;
};

TEST_F(FileWatcher, AChangeIsReportedOnceAfterTheDebounce) {
    start(milliseconds(500));
    const auto written = Clock::now();
    write_file(keymap_, "{\"version\": \"1.0\"}");
    const auto first = recorder_.wait_for("keymap.jsonc");
    ASSERT_TRUE(first.has_value());
    const auto batches = recorder_.batches();
    EXPECT_GE(batches[*first].at - written, milliseconds(500));
    ASSERT_TRUE(batches[*first].paths.has_value());
    EXPECT_EQ(batches[*first].paths->front().parent_path(), folder_.path());

    const std::size_t marker = close_off(recorder_, folder_.path(), *first);
    EXPECT_EQ(batches_naming(recorder_.batches(), "keymap.jsonc", marker), 1u);
}

TEST_F(FileWatcher, AnAtomicReplaceIsReported) {
    start(milliseconds(500));
    const fs::path temp = folder_.path() / ".keymap.jsonc.tmp";
    write_file(temp, "{\"version\": \"1.0\", \"layers\": []}");
    fs::rename(temp, keymap_);
    ASSERT_TRUE(recorder_.wait_for("keymap.jsonc").has_value());

    // And again, now that the file in place is itself a renamed one.
    const std::size_t seen = recorder_.batches().size();
    write_file(temp, "{\"version\": \"1.0\", \"layers\": [ ]}");
    fs::rename(temp, keymap_);
    EXPECT_TRUE(recorder_.wait_for("keymap.jsonc", seen).has_value());
}

TEST_F(FileWatcher, RapidSavesCoalesceIntoOneBatch) {
    // A long debounce, so the saves below fall inside it even on a busy machine.
    const milliseconds debounce(2000);
    start(debounce);
    const auto began = Clock::now();
    for (int i = 0; i < 10; ++i) write_file(keymap_, "{\"save\": " + std::to_string(i) + "}");
    const auto ended = Clock::now();
    if (ended - began >= debounce) GTEST_SKIP() << "the saves took longer than the debounce";

    const auto first = recorder_.wait_for("keymap.jsonc");
    ASSERT_TRUE(first.has_value());
    const std::size_t marker = close_off(recorder_, folder_.path(), *first);
    EXPECT_EQ(batches_naming(recorder_.batches(), "keymap.jsonc", marker), 1u);
}

TEST_F(FileWatcher, OtherFilesAndSubfoldersDoNotNameTheWatchedFile) {
    fs::create_directories(folder_.path() / "sub");
    start(milliseconds(300));
    write_file(folder_.path() / "notes.txt", "x");
    write_file(folder_.path() / "sub" / "inner.txt", "x");
    const auto other = recorder_.wait_for("notes.txt");
    ASSERT_TRUE(other.has_value());
    const std::size_t marker = close_off(recorder_, folder_.path(), *other);
    const auto batches = recorder_.batches();
    EXPECT_EQ(batches_naming(batches, "keymap.jsonc", marker), 0u);
    EXPECT_EQ(batches_naming(batches, "inner.txt", marker + 1), 0u) << "subfolders are not watched";
}

TEST_F(FileWatcher, StopEndsPromptlyAndDropsThePendingBatch) {
    start(milliseconds(10'000));
    write_file(keymap_, "{\"pending\": true}");
    // Give the reader a moment to pass the change on; the batch then waits out its debounce.
    std::this_thread::sleep_for(milliseconds(200));

    const auto before = Clock::now();
    watcher_->stop();
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(5));
    watcher_->stop();  // a second stop does nothing
    EXPECT_TRUE(recorder_.batches().empty());
    watcher_.reset();
    EXPECT_TRUE(recorder_.batches().empty());
}

TEST(FileWatcherStart, AMissingFolderIsAnError) {
    ScratchFolder folder;
    auto watcher = velto_os::watch_folder(folder.path() / "absent", milliseconds(500),
                                          [](velto_os::FileWatchBatch) {});
    ASSERT_FALSE(watcher.has_value());
    EXPECT_FALSE(watcher.error().message.empty());
}

}  // namespace
