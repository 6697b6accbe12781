// clipboard_reader.hpp -- the clipboard failures of the clipboard service and its actions, and the
// snapshot reader that copies every memory-based format off the system clipboard (observer
// thread). Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

#include "dravel-next/clipboard/clipboard_snapshot.hpp"
#include "velto-platform/os/clipboard.hpp"

namespace dravel_next::structs {

struct ClipboardError {
    enum class Kind : std::uint8_t {
        Timeout,
        DataNotExists,
        ClipboardInUse,
        GetSelectedTextFail,
        SystemApiError,  // `text`: the system's message
        OtherError,      // `text`
    };
    Kind kind = Kind::OtherError;
    std::string text;

    [[nodiscard]] static ClipboardError system_api(const velto_os::OsError& error) {
        return {Kind::SystemApiError, error.message};
    }
    friend bool operator==(const ClipboardError&, const ClipboardError&) = default;
};

// The debug form the log lines show: `Timeout`, `SystemApiError("Access is denied.")`.
[[nodiscard]] std::string debug_form(const ClipboardError& error);

// Formats larger than this are left out of a snapshot.
inline constexpr std::size_t MAX_FORMAT_BYTES = 52428800;  // 50 MiB

// 21 characters of "_-0-9a-zA-Z" from the operating system's random source.
[[nodiscard]] std::string new_snapshot_id();

// Reads the whole clipboard: every format except the text forms the system derives from
// CF_UNICODETEXT, the GDI handles and the OLE formats that misbehave when replayed.
[[nodiscard]] std::expected<services::ClipboardSnapshot, ClipboardError> from_memory(
    velto_os::Clipboard& clipboard = velto_os::clipboard());

}  // namespace dravel_next::structs
