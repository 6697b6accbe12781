// file_watcher.hpp -- the file watcher facility: changes inside one folder, debounced into
// batches that a handler receives on the watcher's own thread, one batch at a time.
// Backends: inotify (Linux), ReadDirectoryChangesW (Windows). A notification only means "look
// again": the Windows backend can merge or drop events (Wine does so for rapid changes), so a
// batch names the changed files when known and every file of the folder when not.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "velto-platform/os/os_error.hpp"

namespace velto_os {

// The changed paths of one batch (each at most once, in first-seen order), or the watcher's
// failure.
using FileWatchBatch = std::expected<std::vector<std::filesystem::path>, OsError>;
using FileWatchHandler = std::function<void(FileWatchBatch)>;

// Owned by one thread, which may stop it; the handler runs on the watcher's debounce thread.
class FileWatcher {
  public:
    virtual ~FileWatcher() = default;  // stops first

    // Ends both threads, dropping a batch still inside its debounce time; waits for a handler
    // call in progress. The handler is not called afterwards. Idempotent; never call it from
    // the handler.
    virtual void stop() = 0;

    // Watches these folders as well, in place of the ones given before (the folder of a
    // symbolic link's target, which changes when the link is retargeted). Any thread, the
    // handler's included; a folder that cannot be watched reaches the handler as an error.
    virtual void watch_also(std::vector<std::filesystem::path> folders) = 0;
};

// Watches `folder` (not its subfolders). Events that arrive within `debounce` of the first
// one of a batch are handed over together once that time has passed. A watched folder that is
// removed (or renamed away) is watched again once a folder of its path exists anew, looked for
// every WATCH_RETRY_EVERY for WATCH_RETRY_FOR; the batch then names every file in it, and giving
// up reaches the handler as an error.
[[nodiscard]] std::expected<std::unique_ptr<FileWatcher>, OsError> watch_folder(
    const std::filesystem::path& folder, std::chrono::milliseconds debounce,
    FileWatchHandler handler);

namespace detail {

// Dotfile managers and editors replace a whole folder within a second; a user restoring it by
// hand takes minutes. Each look is one system call.
inline constexpr std::chrono::milliseconds WATCH_RETRY_EVERY{250};
inline constexpr std::chrono::minutes WATCH_RETRY_FOR{10};

// Every entry of `folder` and the folder itself: the batch for a notification that lost its
// records (an overflowing queue).
[[nodiscard]] std::vector<std::filesystem::path> whole_folder(const std::filesystem::path& folder);

// The debouncer the backends share: `push` from the backend's thread, batches delivered on a
// thread of its own.
class Debouncer {
  public:
    Debouncer(std::chrono::milliseconds debounce, FileWatchHandler handler);
    ~Debouncer();
    Debouncer(const Debouncer&) = delete;
    Debouncer& operator=(const Debouncer&) = delete;

    void push(std::vector<std::filesystem::path> paths);
    void push_error(OsError error);
    void stop();  // idempotent; see FileWatcher::stop

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace detail
}  // namespace velto_os
