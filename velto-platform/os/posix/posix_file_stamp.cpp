// posix_file_stamp.cpp -- stat() with its nanosecond modification time.
#include <sys/stat.h>

#include "velto-platform/os/file_stamp.hpp"

namespace velto_os {

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
    struct stat info {};
    // A symbolic link is followed, so the stamp is its target's; a missing file gives none.
    if (stat(path.c_str(), &info) != 0) return std::nullopt;
    // Both parts count, so saves within one second can differ: 5 s and 20 ns give 5000000020 ns.
    const auto since_epoch =
        std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    return FileStamp{std::chrono::sys_time<std::chrono::nanoseconds>(since_epoch),
                     static_cast<std::uintmax_t>(info.st_size)};
}

}  // namespace velto_os
