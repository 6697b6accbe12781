// win32_file_watcher.cpp -- ReadDirectoryChangesW on the folder with overlapped reads, on a
// thread of its own that a stop event ends. Records are only hints: an overflow (zero bytes) or
// a merged record under Wine still means "look again", so the folder's files are reported then.
#include <windows.h>

#include <array>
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

class DirectoryWatcher final : public FileWatcher {
  public:
    DirectoryWatcher(HANDLE folder_handle, HANDLE stop, HANDLE done, std::filesystem::path folder,
                     std::chrono::milliseconds debounce, FileWatchHandler handler)
        : folder_handle_(folder_handle),
          stop_(stop),
          done_(done),
          folder_(std::move(folder)),
          debouncer_(debounce, std::move(handler)) {}

    ~DirectoryWatcher() override {
        stop();
        CloseHandle(folder_handle_);
        CloseHandle(stop_);
        CloseHandle(done_);
    }

    // The system queues a folder's changes on the handle only from the first read on, so that
    // read is issued here, before watch_folder returns: a change made right after it is seen.
    [[nodiscard]] std::expected<void, OsError> begin() {
        if (!arm()) return std::unexpected(last_error("ReadDirectoryChangesW"));
        reader_ = std::thread([this] { read_loop(); });
        return {};
    }

    void stop() override {
        if (!reader_.joinable()) return;
        SetEvent(stop_);
        reader_.join();
        debouncer_.stop();
    }

  private:
    static constexpr DWORD FILTER = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE |
                                    FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_CREATION;

    bool arm() {
        overlapped_ = OVERLAPPED{};
        overlapped_.hEvent = done_;
        ResetEvent(done_);
        return ReadDirectoryChangesW(folder_handle_, buffer_.data(),
                                     static_cast<DWORD>(buffer_.size()), FALSE, FILTER, nullptr,
                                     &overlapped_, nullptr) != 0;
    }

    // The records of the read that just completed; empty when the system had to drop them.
    std::vector<std::filesystem::path> completed_paths(DWORD got) const {
        std::vector<std::filesystem::path> paths;
        for (DWORD at = 0; at < got;) {
            const auto* record =
                reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer_.data() + at);
            paths.push_back(folder_ / std::wstring(record->FileName,
                                                   record->FileNameLength / sizeof(WCHAR)));
            if (record->NextEntryOffset == 0) break;
            at += record->NextEntryOffset;
        }
        return paths;
    }

    void read_loop() {
        while (true) {
            const std::array<HANDLE, 2> handles{stop_, done_};
            const DWORD woke = WaitForMultipleObjects(2, handles.data(), FALSE, INFINITE);
            if (woke != WAIT_OBJECT_0 + 1) {
                CancelIoEx(folder_handle_, &overlapped_);
                DWORD ignored = 0;
                GetOverlappedResult(folder_handle_, &overlapped_, &ignored, TRUE);
                return;
            }
            DWORD got = 0;
            if (GetOverlappedResult(folder_handle_, &overlapped_, &got, FALSE) == 0) {
                if (GetLastError() != ERROR_NOTIFY_ENUM_DIR) {
                    debouncer_.push_error(last_error("GetOverlappedResult"));
                    return;
                }
                got = 0;
            }
            // Read out the buffer before the next read reuses it.
            std::vector<std::filesystem::path> paths = completed_paths(got);
            debouncer_.push(paths.empty() ? detail::whole_folder(folder_) : std::move(paths));
            if (!arm()) {
                debouncer_.push_error(last_error("ReadDirectoryChangesW"));
                return;
            }
        }
    }

    HANDLE folder_handle_;
    HANDLE stop_;
    HANDLE done_;
    std::filesystem::path folder_;
    detail::Debouncer debouncer_;
    alignas(DWORD) std::array<char, 32768> buffer_{};
    OVERLAPPED overlapped_{};
    std::thread reader_;
};

}  // namespace

std::expected<std::unique_ptr<FileWatcher>, OsError> watch_folder(
    const std::filesystem::path& folder, std::chrono::milliseconds debounce,
    FileWatchHandler handler) {
    HANDLE folder_handle = CreateFileW(
        folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (folder_handle == INVALID_HANDLE_VALUE) return std::unexpected(last_error("CreateFileW"));
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stop == nullptr || done == nullptr) {
        OsError error = last_error("CreateEventW");
        if (stop != nullptr) CloseHandle(stop);
        if (done != nullptr) CloseHandle(done);
        CloseHandle(folder_handle);
        return std::unexpected(std::move(error));
    }
    auto watcher = std::make_unique<DirectoryWatcher>(folder_handle, stop, done, folder, debounce,
                                                      std::move(handler));
    if (auto begun = watcher->begin(); !begun) return std::unexpected(std::move(begun.error()));
    return watcher;
}

}  // namespace velto_os
