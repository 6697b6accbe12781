// clipboard.hpp -- the system clipboard: open it without an owner window, walk its formats, copy a
// format's bytes out, empty it and hand it new formats. Any thread; the thread that opened the
// clipboard makes the other calls and closes it again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velto-platform/os/os_error.hpp"

namespace velto_os {

// Standard clipboard format numbers (CF_*) the callers name.
inline constexpr std::uint32_t CLIPBOARD_TEXT = 1;
inline constexpr std::uint32_t CLIPBOARD_BITMAP = 2;
inline constexpr std::uint32_t CLIPBOARD_METAFILEPICT = 3;
inline constexpr std::uint32_t CLIPBOARD_OEMTEXT = 7;
inline constexpr std::uint32_t CLIPBOARD_DIB = 8;
inline constexpr std::uint32_t CLIPBOARD_PALETTE = 9;
inline constexpr std::uint32_t CLIPBOARD_UNICODETEXT = 13;
inline constexpr std::uint32_t CLIPBOARD_ENHMETAFILE = 14;
inline constexpr std::uint32_t CLIPBOARD_DSPMETAFILEPICT = 131;
inline constexpr std::uint32_t CLIPBOARD_DSPENHMETAFILE = 142;
// Formats from here on are registered by name.
inline constexpr std::uint32_t CLIPBOARD_FIRST_REGISTERED = 0xC000;

// How reading one format went (GetClipboardData, GlobalSize, GlobalLock).
enum class ClipboardReadStatus : std::uint8_t {
    read,         // `bytes` hold the whole data
    no_data,      // no handle for the format
    empty,        // the memory's size is 0
    too_large,    // larger than the caller's limit; `size` says how large, nothing was copied
    lock_failed,  // the memory could not be locked
};

struct ClipboardRead {
    ClipboardReadStatus status = ClipboardReadStatus::no_data;
    std::size_t size = 0;
    std::vector<std::byte> bytes;
};

class Clipboard {
  public:
    virtual ~Clipboard() = default;

    // OpenClipboard with no owner window; fails while another program has it open.
    [[nodiscard]] virtual std::expected<void, OsError> open() = 0;
    [[nodiscard]] virtual std::expected<void, OsError> close() = 0;
    [[nodiscard]] virtual std::expected<void, OsError> empty() = 0;

    // EnumClipboardFormats: the format after `after` (0 starts the walk); 0 at the end.
    [[nodiscard]] virtual std::uint32_t next_format(std::uint32_t after) = 0;
    // GetClipboardFormatNameW into 256 UTF-16 units; none for a format without a name.
    [[nodiscard]] virtual std::optional<std::string> format_name(std::uint32_t format) = 0;
    // Copies the format's memory when it is at most `limit` bytes.
    [[nodiscard]] virtual ClipboardRead read(std::uint32_t format, std::size_t limit) = 0;

    // Movable, zero-filled memory of the bytes' length, filled and handed to the clipboard as
    // `format` (SetClipboardData). On failure the memory is freed again.
    [[nodiscard]] virtual std::expected<void, OsError> set(std::uint32_t format,
                                                           std::span<const std::byte> bytes) = 0;

    // RegisterClipboardFormatW: the same number for the same name, in any letter case.
    [[nodiscard]] virtual std::expected<std::uint32_t, OsError> register_format(
        std::string_view name) = 0;
};

// The process's backend: win32 in the Windows build, natively the simulated desktop.
[[nodiscard]] Clipboard& clipboard();

}  // namespace velto_os
