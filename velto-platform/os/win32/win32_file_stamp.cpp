// win32_file_stamp.cpp -- GetFileAttributesExW: the last write time in 100-nanosecond units
// since 1601 and the size, without opening the file.
#include <windows.h>

#include "velto-platform/os/file_stamp.hpp"

namespace velto_os {

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) == 0) return std::nullopt;
    constexpr std::int64_t TICKS_1601_TO_1970 = 116444736000000000;
    const std::int64_t ticks =
        static_cast<std::int64_t>(
            (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
            data.ftLastWriteTime.dwLowDateTime) -
        TICKS_1601_TO_1970;
    const std::uintmax_t size =
        (static_cast<std::uintmax_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return FileStamp{
        std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(ticks * 100)),
        size};
}

}  // namespace velto_os
