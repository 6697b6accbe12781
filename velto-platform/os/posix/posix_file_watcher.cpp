// posix_file_watcher.cpp -- inotify on the folder, read on a thread of its own that a pipe wakes
// for shutdown.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "velto-platform/os/file_watcher.hpp"

namespace velto_os {
namespace {

OsError errno_error(const char* what) {
    return OsError(std::string(what) + ": " + std::strerror(errno), errno);
}

class InotifyWatcher final : public FileWatcher {
  public:
    InotifyWatcher(int inotify, std::array<int, 2> stop_pipe, std::filesystem::path folder,
                   std::chrono::milliseconds debounce, FileWatchHandler handler)
        : inotify_(inotify),
          stop_pipe_(stop_pipe),
          folder_(std::move(folder)),
          debouncer_(debounce, std::move(handler)),
          reader_([this] { read_loop(); }) {}

    ~InotifyWatcher() override {
        stop();
        close(inotify_);
        close(stop_pipe_[0]);
        close(stop_pipe_[1]);
    }

    void stop() override {
        if (!reader_.joinable()) return;
        const char byte = 0;
        [[maybe_unused]] const auto ignored = write(stop_pipe_[1], &byte, 1);
        reader_.join();
        debouncer_.stop();
    }

  private:
    void read_loop() {
        alignas(inotify_event) std::array<char, 16384> buffer{};
        while (true) {
            std::array<pollfd, 2> fds{{{inotify_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}}};
            if (poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                debouncer_.push_error(errno_error("poll"));
                return;
            }
            if (fds[1].revents != 0) return;
            const ssize_t got = read(inotify_, buffer.data(), buffer.size());
            if (got <= 0) {
                if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
                debouncer_.push_error(errno_error("read(inotify)"));
                return;
            }
            std::vector<std::filesystem::path> paths;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                if ((event->mask & IN_Q_OVERFLOW) != 0) {
                    // Events were lost: every file may have changed.
                    auto everything = detail::whole_folder(folder_);
                    paths.insert(paths.end(), everything.begin(), everything.end());
                }
                if (event->len > 0) paths.push_back(folder_ / std::string(event->name));
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
            if (!paths.empty()) debouncer_.push(std::move(paths));
        }
    }

    int inotify_;
    std::array<int, 2> stop_pipe_;
    std::filesystem::path folder_;
    detail::Debouncer debouncer_;
    std::thread reader_;  // last: starts once everything it reads is set up
};

}  // namespace

std::expected<std::unique_ptr<FileWatcher>, OsError> watch_folder(
    const std::filesystem::path& folder, std::chrono::milliseconds debounce,
    FileWatchHandler handler) {
    const int inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (inotify < 0) return std::unexpected(errno_error("inotify_init1"));
    constexpr std::uint32_t MASK = IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_MOVED_FROM |
                                   IN_CREATE | IN_DELETE | IN_ATTRIB;
    if (inotify_add_watch(inotify, folder.c_str(), MASK) < 0) {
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
    return std::make_unique<InotifyWatcher>(inotify, stop_pipe, folder, debounce,
                                            std::move(handler));
}

}  // namespace velto_os
