// posix_file_replace.cpp -- open, write, fsync, rename, fsync of the folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "velto-platform/os/file_replace.hpp"

namespace velto_os {
namespace {

std::string system_text(int code) {
    return std::strerror(code);
}

std::unexpected<FileReplaceError> failed(FileReplaceError::Step step, int code) {
    return std::unexpected(FileReplaceError{step, system_text(code)});
}

// Writes everything, across short writes and interruptions; 0 or the errno.
int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

}  // namespace

std::expected<void, FileReplaceError> replace_file_content(const std::filesystem::path& temp,
                                                           const std::filesystem::path& target,
                                                           std::string_view bytes) {
    using Step = FileReplaceError::Step;
    struct stat old {};
    const bool replaces = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    // A temporary file left by an earlier attempt keeps its own mode under O_TRUNC: start afresh.
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return failed(Step::write_temp, errno);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          replaces ? S_IRUSR | S_IWUSR : 0666);
    if (fd < 0) return failed(Step::write_temp, errno);
    int error = 0;
    if (replaces) {
        // The owner first: changing it may clear the set-id bits the mode then puts back.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            // Only where the process may; a file it cannot give away stays the process's.
            [[maybe_unused]] const int given = ::fchown(fd, old.st_uid, old.st_gid);
        }
        if (::fchmod(fd, old.st_mode & 07777) != 0) error = errno;
    }
    if (error == 0) error = write_all(fd, bytes);
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        (void)::unlink(temp.c_str());
        return failed(Step::write_temp, error);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) return failed(Step::rename, errno);
    // The rename itself reaches the disk with the folder's entry.
    const auto folder =
        target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        (void)::fsync(dir);
        (void)::close(dir);
    }
    return {};
}

}  // namespace velto_os
