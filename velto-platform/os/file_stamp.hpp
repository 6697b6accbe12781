// file_stamp.hpp -- what tells one version of a file from the next without reading it: its
// modification time at the file system's full resolution and its size. Any thread.
// (The standard library's last_write_time has whole seconds only on Windows with mingw.)
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace velto_os {

struct FileStamp {
    std::chrono::sys_time<std::chrono::nanoseconds> modified;
    std::uintmax_t size = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// None when the file's metadata cannot be read.
[[nodiscard]] std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

}  // namespace velto_os
