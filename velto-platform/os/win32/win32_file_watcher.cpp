// win32_file_watcher.cpp -- ReadDirectoryChangesW on each folder with overlapped reads, on a
// thread of its own that a stop event ends. Records are only hints: an overflow (zero bytes) or
// a merged record under Wine still means "look again", so the folder's files are reported then.
// A read that fails for another reason (the folder was removed) ends that folder's watch; its
// path is opened again until it exists anew.
#include <windows.h>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "velto-platform/os/file_watcher.hpp"

namespace velto_os {
namespace {

OsError last_error(const char* what) {
    const DWORD code = GetLastError();
    return OsError(
        std::string(what) + ": " + std::system_category().message(static_cast<int>(code)),
        static_cast<std::int64_t>(code));
}

constexpr DWORD FILTER = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE |
                         FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_CREATION;

HANDLE open_folder(const std::filesystem::path& folder) {
    return CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
}

// One watched folder. Its handle is open while it is watched; without one it waits to be opened
// again until `lost_until`.
struct Watch {
    std::filesystem::path folder;
    bool primary = false;
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE done = nullptr;  // the overlapped read's event
    OVERLAPPED overlapped{};
    std::chrono::steady_clock::time_point lost_until{};
    alignas(DWORD) std::array<char, 32768> buffer{};

    ~Watch() {
        close();
        if (done != nullptr) CloseHandle(done);
    }

    // The system queues a folder's changes on the handle only from the first read on.
    bool arm() {
        overlapped = OVERLAPPED{};
        overlapped.hEvent = done;
        ResetEvent(done);
        return ReadDirectoryChangesW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                     FALSE, FILTER, nullptr, &overlapped, nullptr) != 0;
    }

    void close() {
        if (handle == INVALID_HANDLE_VALUE) return;
        CancelIoEx(handle, &overlapped);
        DWORD ignored = 0;
        GetOverlappedResult(handle, &overlapped, &ignored, TRUE);
        CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }

    // The records of the read that just completed; empty when the system had to drop them.
    [[nodiscard]] std::vector<std::filesystem::path> completed_paths(DWORD got) const {
        std::vector<std::filesystem::path> paths;
        for (DWORD at = 0; at < got;) {
            const auto* record =
                reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer.data() + at);
            paths.push_back(folder /
                            std::wstring(record->FileName, record->FileNameLength / sizeof(WCHAR)));
            if (record->NextEntryOffset == 0) break;
            at += record->NextEntryOffset;
        }
        return paths;
    }
};

// A watch with its handle open and its first read issued, or the reason it is not.
std::expected<std::unique_ptr<Watch>, OsError> start_watch(std::filesystem::path folder,
                                                           bool primary) {
    auto watch = std::make_unique<Watch>();
    watch->folder = std::move(folder);
    watch->primary = primary;
    watch->done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (watch->done == nullptr) return std::unexpected(last_error("CreateEventW"));
    watch->handle = open_folder(watch->folder);
    if (watch->handle == INVALID_HANDLE_VALUE) return std::unexpected(last_error("CreateFileW"));
    if (!watch->arm()) return std::unexpected(last_error("ReadDirectoryChangesW"));
    return watch;
}

class DirectoryWatcher final : public FileWatcher {
  public:
    DirectoryWatcher(std::unique_ptr<Watch> first, HANDLE stop, HANDLE reconfigure,
                     std::chrono::milliseconds debounce, FileWatchHandler handler)
        : stop_(stop), reconfigure_(reconfigure), debouncer_(debounce, std::move(handler)) {
        watches_.push_back(std::move(first));
        reader_ = std::thread([this] { read_loop(); });
    }

    ~DirectoryWatcher() override {
        stop();
        watches_.clear();
        CloseHandle(stop_);
        CloseHandle(reconfigure_);
    }

    void stop() override {
        if (!reader_.joinable()) return;
        SetEvent(stop_);
        reader_.join();
        debouncer_.stop();
    }

    void watch_also(std::vector<std::filesystem::path> folders) override {
        {
            std::lock_guard lock(mutex_);
            pending_ = std::move(folders);
        }
        SetEvent(reconfigure_);
    }

  private:
    // Reader thread: the folders of the last watch_also() take the place of the earlier ones.
    void reconfigure() {
        std::optional<std::vector<std::filesystem::path>> folders;
        {
            std::lock_guard lock(mutex_);
            folders.swap(pending_);
        }
        if (!folders) return;
        std::erase_if(watches_, [](const auto& watch) { return !watch->primary; });
        for (auto& folder : *folders) {
            auto watch = start_watch(std::move(folder), false);
            if (!watch) {
                debouncer_.push_error(std::move(watch.error()));
                continue;
            }
            // A save made between watch_also() and this first read made no event.
            debouncer_.push(detail::whole_folder((*watch)->folder));
            watches_.push_back(std::move(*watch));
        }
    }

    void lose(Watch& watch) {
        watch.close();
        watch.lost_until = std::chrono::steady_clock::now() + detail::WATCH_RETRY_FOR;
        debouncer_.push({watch.folder});
    }

    // Opens again each folder that went away and exists anew; its first look reports every
    // file, since whatever was saved there meanwhile made no event.
    void retry_lost() {
        const auto now = std::chrono::steady_clock::now();
        for (auto it = watches_.begin(); it != watches_.end();) {
            Watch& watch = **it;
            if (watch.handle != INVALID_HANDLE_VALUE) {
                ++it;
                continue;
            }
            watch.handle = open_folder(watch.folder);
            if (watch.handle != INVALID_HANDLE_VALUE && watch.arm()) {
                debouncer_.push(detail::whole_folder(watch.folder));
                ++it;
                continue;
            }
            watch.close();
            if (now >= watch.lost_until) {
                debouncer_.push_error(OsError(
                    "folder not watched any more, it has not come back: " + watch.folder.string()));
                it = watches_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void completed(Watch& watch) {
        DWORD got = 0;
        if (GetOverlappedResult(watch.handle, &watch.overlapped, &got, FALSE) == 0) {
            if (GetLastError() != ERROR_NOTIFY_ENUM_DIR) {
                lose(watch);
                return;
            }
            got = 0;
        }
        // Read out the buffer before the next read reuses it.
        std::vector<std::filesystem::path> paths = watch.completed_paths(got);
        debouncer_.push(paths.empty() ? detail::whole_folder(watch.folder) : std::move(paths));
        if (!watch.arm()) lose(watch);
    }

    void read_loop() {
        while (true) {
            std::vector<HANDLE> handles{stop_, reconfigure_};
            std::vector<Watch*> waiting;
            bool any_lost = false;
            for (const auto& watch : watches_) {
                if (watch->handle == INVALID_HANDLE_VALUE) {
                    any_lost = true;
                    continue;
                }
                if (handles.size() == MAXIMUM_WAIT_OBJECTS) continue;
                handles.push_back(watch->done);
                waiting.push_back(watch.get());
            }
            const DWORD timeout =
                any_lost ? static_cast<DWORD>(detail::WATCH_RETRY_EVERY.count()) : INFINITE;
            const DWORD woke = WaitForMultipleObjects(static_cast<DWORD>(handles.size()),
                                                      handles.data(), FALSE, timeout);
            if (woke == WAIT_OBJECT_0) return;  // stop: the watches cancel their reads
            if (woke == WAIT_TIMEOUT) {
                retry_lost();
            } else if (woke == WAIT_OBJECT_0 + 1) {
                ResetEvent(reconfigure_);
                reconfigure();
            } else if (woke >= WAIT_OBJECT_0 + 2 && woke < WAIT_OBJECT_0 + handles.size()) {
                completed(*waiting[woke - WAIT_OBJECT_0 - 2]);
            } else {
                debouncer_.push_error(last_error("WaitForMultipleObjects"));
                return;
            }
        }
    }

    HANDLE stop_;
    HANDLE reconfigure_;
    detail::Debouncer debouncer_;
    std::vector<std::unique_ptr<Watch>> watches_;  // reader thread only, once it runs
    std::mutex mutex_;
    std::optional<std::vector<std::filesystem::path>> pending_;  // guarded by mutex_
    std::thread reader_;
};

}  // namespace

std::expected<std::unique_ptr<FileWatcher>, OsError> watch_folder(
    const std::filesystem::path& folder, std::chrono::milliseconds debounce,
    FileWatchHandler handler) {
    // The first read is issued here, before watch_folder returns: a change made right after it
    // is seen.
    auto first = start_watch(folder, true);
    if (!first) return std::unexpected(std::move(first.error()));
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE reconfigure = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stop == nullptr || reconfigure == nullptr) {
        OsError error = last_error("CreateEventW");
        if (stop != nullptr) CloseHandle(stop);
        if (reconfigure != nullptr) CloseHandle(reconfigure);
        return std::unexpected(std::move(error));
    }
    return std::make_unique<DirectoryWatcher>(std::move(*first), stop, reconfigure, debounce,
                                              std::move(handler));
}

}  // namespace velto_os
