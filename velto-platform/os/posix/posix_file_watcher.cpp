// posix_file_watcher.cpp -- inotify on the folders, read on a thread of its own that a pipe wakes
// for shutdown.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "velto-platform/os/file_watcher.hpp"

namespace velto_os {
namespace {

OsError errno_error(const char* what) {
    return OsError(std::string(what) + ": " + std::strerror(errno), errno);
}

// IN_DELETE_SELF and IN_MOVE_SELF: the folder went away (a removed watch gets IN_IGNORED, which
// also follows a deletion); the watch is then dead, and the path is watched again once it
// exists anew.
constexpr std::uint32_t MASK = IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_MOVED_FROM |
                               IN_CREATE | IN_DELETE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

// The reader thread turns inotify events into paths for the debouncer, which holds the handler. A
// folder is either in `watches_` under its watch descriptor or, once deleted or renamed, in
// `lost_` until it can be watched again or its time runs out. The pipe carries single bytes: 0
// ends the reader, 1 sends it back to the top of its loop.
class InotifyWatcher final : public FileWatcher {
  public:
    // Takes over the inotify descriptor and both pipe ends, which the destructor closes. The first
    // watch must be in the map before the thread starts, since events with an unknown descriptor
    // are dropped.
    InotifyWatcher(int inotify, std::array<int, 2> stop_pipe, int wd, std::filesystem::path folder,
                   std::chrono::milliseconds debounce, FileWatchHandler handler)
        : inotify_(inotify), stop_pipe_(stop_pipe), debouncer_(debounce, std::move(handler)) {
        watches_.emplace(wd, Watch{std::move(folder), true});
        reader_ = std::thread([this] { read_loop(); });
    }

    ~InotifyWatcher() override {
        stop();
        close(inotify_);
        close(stop_pipe_[0]);
        close(stop_pipe_[1]);
    }

    // A second call returns at once because the thread is no longer joinable. The debouncer stops
    // after the join, when the reader can push nothing more to it.
    void stop() override {
        if (!reader_.joinable()) return;
        const char byte = 0;
        [[maybe_unused]] const auto ignored = write(stop_pipe_[1], &byte, 1);
        reader_.join();
        debouncer_.stop();
    }

    // Replaces the extra folders of the previous call and leaves the primary one alone. A folder
    // that cannot be watched is reported as an error and does not enter `lost_`, so it is not
    // retried.
    void watch_also(std::vector<std::filesystem::path> folders) override {
        std::lock_guard lock(mutex_);
        for (auto it = watches_.begin(); it != watches_.end();) {
            if (it->second.primary) {
                ++it;
                continue;
            }
            // The removal queues an IN_IGNORED event; with the entry erased, the reader finds no
            // watch for it and does not take the folder for lost.
            inotify_rm_watch(inotify_, it->first);
            it = watches_.erase(it);
        }
        // Otherwise a retry would bring back a folder that is no longer asked for.
        std::erase_if(lost_, [](const Lost& lost) { return !lost.primary; });
        for (auto& folder : folders) {
            const int wd = inotify_add_watch(inotify_, folder.c_str(), MASK);
            if (wd < 0) {
                debouncer_.push_error(errno_error("inotify_add_watch"));
                continue;
            }
            // The same folder under another name gives the watch already held.
            watches_.try_emplace(wd, Watch{std::move(folder), false});
        }
        wake();
    }

  private:
    struct Watch {
        std::filesystem::path folder;
        bool primary;
    };
    struct Lost {
        std::filesystem::path folder;
        bool primary;
        std::chrono::steady_clock::time_point until;
    };

    void wake() {
        const char byte = 1;
        [[maybe_unused]] const auto ignored = write(stop_pipe_[1], &byte, 1);
    }

    // Watches again each folder that went away and exists anew; the first look at it reports
    // every file, since whatever was saved there meanwhile made no event.
    void retry_lost() {
        const auto now = std::chrono::steady_clock::now();
        for (auto it = lost_.begin(); it != lost_.end();) {
            const int wd = inotify_add_watch(inotify_, it->folder.c_str(), MASK);
            if (wd >= 0) {
                debouncer_.push(detail::whole_folder(it->folder));
                watches_.try_emplace(wd, Watch{it->folder, it->primary});
                it = lost_.erase(it);
            } else if (now >= it->until) {
                debouncer_.push_error(OsError(
                    "folder not watched any more, it has not come back: " + it->folder.string()));
                it = lost_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void read_loop() {
        alignas(inotify_event) std::array<char, 16384> buffer{};
        while (true) {
            int timeout = -1;
            {
                std::lock_guard lock(mutex_);
                // Without lost folders poll waits with no time limit; with some it must wake
                // regularly, as no event tells that a folder exists again.
                if (!lost_.empty()) timeout = static_cast<int>(detail::WATCH_RETRY_EVERY.count());
            }
            std::array<pollfd, 2> fds{{{inotify_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}}};
            if (poll(fds.data(), fds.size(), timeout) < 0) {
                if (errno == EINTR) continue;
                debouncer_.push_error(errno_error("poll"));
                return;
            }
            // The pipe is looked at first, so queued file events do not hold up a stop. Byte 0 or
            // a failed read ends the thread.
            if (fds[1].revents != 0) {
                char byte = 0;
                if (read(stop_pipe_[0], &byte, 1) == 1 && byte == 1) continue;  // a wake-up
                return;
            }
            std::lock_guard lock(mutex_);
            if (fds[0].revents == 0) {
                retry_lost();
                continue;
            }
            const ssize_t got = read(inotify_, buffer.data(), buffer.size());
            if (got <= 0) {
                if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
                debouncer_.push_error(errno_error("read(inotify)"));
                return;
            }
            std::vector<std::filesystem::path> paths;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                // Events vary in length: a 16-byte header with a padded name of 16 puts the next
                // one 32 bytes on. Advancing before each `continue` below keeps a skipped event
                // from being read again.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                // An overflow event has descriptor -1, so it must be handled before the lookup,
                // which would drop it.
                if ((event->mask & IN_Q_OVERFLOW) != 0) {
                    // Events were lost: every file may have changed.
                    for (const auto& [wd, watch] : watches_) {
                        auto everything = detail::whole_folder(watch.folder);
                        paths.insert(paths.end(), everything.begin(), everything.end());
                    }
                    continue;
                }
                const auto watch = watches_.find(event->wd);
                if (watch == watches_.end()) continue;  // a watch given up before
                if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
                    // After a rename the watch would follow the folder to its new name, so it is
                    // given up here; for a deleted folder the call merely fails.
                    inotify_rm_watch(inotify_, event->wd);
                    paths.push_back(watch->second.folder);
                    lost_.push_back(
                        Lost{std::move(watch->second.folder), watch->second.primary,
                             std::chrono::steady_clock::now() + detail::WATCH_RETRY_FOR});
                    watches_.erase(watch);
                    continue;
                }
                // An event without a name concerns the folder itself, such as a change of its
                // attributes, and adds no path.
                if (event->len > 0)
                    paths.push_back(watch->second.folder / std::string(event->name));
            }
            // Trying at once catches a folder that was replaced right away, and steady events that
            // keep poll from timing out do not put off the retries.
            if (!lost_.empty()) retry_lost();
            if (!paths.empty()) debouncer_.push(std::move(paths));
        }
    }

    int inotify_;
    std::array<int, 2> stop_pipe_;
    detail::Debouncer debouncer_;
    std::mutex mutex_;  // guards watches_ and lost_ (reader thread and watch_also)
    std::map<int, Watch> watches_;
    std::vector<Lost> lost_;
    std::thread reader_;  // last: starts once everything it reads is set up
};

}  // namespace

std::expected<std::unique_ptr<FileWatcher>, OsError> watch_folder(
    const std::filesystem::path& folder, std::chrono::milliseconds debounce,
    FileWatchHandler handler) {
    // Non-blocking because the reader calls read with the mutex held; a read that waited would
    // keep `watch_also` out.
    const int inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (inotify < 0) return std::unexpected(errno_error("inotify_init1"));
    const int wd = inotify_add_watch(inotify, folder.c_str(), MASK);
    if (wd < 0) {
        // Taken before close, which may overwrite errno.
        OsError error = errno_error("inotify_add_watch");
        close(inotify);
        return std::unexpected(std::move(error));
    }
    std::array<int, 2> stop_pipe{};
    if (pipe(stop_pipe.data()) != 0) {
        OsError error = errno_error("pipe");
        close(inotify);
        return std::unexpected(std::move(error));
    }
    return std::make_unique<InotifyWatcher>(inotify, stop_pipe, wd, folder, debounce,
                                            std::move(handler));
}

}  // namespace velto_os
