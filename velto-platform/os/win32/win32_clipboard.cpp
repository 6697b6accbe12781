// win32_clipboard.cpp -- OpenClipboard without an owner window, EnumClipboardFormats,
// GetClipboardData with global memory, SetClipboardData.
#include <windows.h>

#include <array>
#include <cstring>

#include "velto-platform/os/clipboard.hpp"
#include "velto-platform/os/win32/win32_text.hpp"

namespace velto_os {
namespace {

using win32::last_error;

// Holds no state of its own: the open clipboard belongs to the system. The caller needs a
// successful `open` before `empty`, `next_format`, `read` and `set`, and must `close` afterwards,
// since other programs cannot open it meanwhile. Format names and registration work without it.
class Win32Clipboard final : public Clipboard {
  public:
    [[nodiscard]] std::expected<void, OsError> open() override {
        if (!OpenClipboard(nullptr)) return std::unexpected(last_error());
        return {};
    }
    [[nodiscard]] std::expected<void, OsError> close() override {
        if (!CloseClipboard()) return std::unexpected(last_error());
        return {};
    }
    [[nodiscard]] std::expected<void, OsError> empty() override {
        if (!EmptyClipboard()) return std::unexpected(last_error());
        return {};
    }

    // Pass 0 for the first format, then each result for the next one. 0 comes back at the end of
    // the list and also when the call fails, so the two look alike here.
    [[nodiscard]] std::uint32_t next_format(std::uint32_t after) override {
        return static_cast<std::uint32_t>(EnumClipboardFormats(after));
    }

    [[nodiscard]] std::optional<std::string> format_name(std::uint32_t format) override {
        std::array<wchar_t, 256> buffer{};
        const int length =
            GetClipboardFormatNameW(format, buffer.data(), static_cast<int>(buffer.size()));
        // Zero also covers the predefined formats, which have no registered name. A name longer
        // than 255 characters arrives cut, as the buffer keeps room for the terminator.
        if (length <= 0) return std::nullopt;
        return win32::narrow_lossy(
            std::wstring_view(buffer.data(), static_cast<std::size_t>(length)));
    }

    // Copies the bytes out because the handle stays the clipboard's: it must not be freed here,
    // nor used after `close`. When no handle comes back, the result keeps its initial status.
    [[nodiscard]] ClipboardRead read(std::uint32_t format, std::size_t limit) override {
        ClipboardRead out;
        const HANDLE handle = GetClipboardData(format);
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return out;
        const auto memory = static_cast<HGLOBAL>(handle);
        // This is the size of the allocated block, which can be larger than what the writer asked
        // for, so extra bytes may follow the real data.
        out.size = GlobalSize(memory);
        if (out.size == 0) {
            out.status = ClipboardReadStatus::empty;
            return out;
        }
        // Refused before any copy is made; `size` still tells the caller how large the block was.
        if (out.size > limit) {
            out.status = ClipboardReadStatus::too_large;
            return out;
        }
        const void* data = GlobalLock(memory);
        if (data == nullptr) {
            out.status = ClipboardReadStatus::lock_failed;
            return out;
        }
        out.bytes.resize(out.size);
        std::memcpy(out.bytes.data(), data, out.size);
        (void)GlobalUnlock(memory);
        out.status = ClipboardReadStatus::read;
        return out;
    }

    [[nodiscard]] std::expected<void, OsError> set(std::uint32_t format,
                                                   std::span<const std::byte> bytes) override {
        const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes.size());
        if (memory == nullptr) return std::unexpected(last_error());
        void* data = GlobalLock(memory);
        if (data == nullptr) {
            // Taken before GlobalFree, which could overwrite the thread's last error.
            OsError error = last_error();
            GlobalFree(memory);
            return std::unexpected(std::move(error));
        }
        if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
        // A zero result with no error code only says the memory is unlocked now.
        SetLastError(NO_ERROR);
        if (!GlobalUnlock(memory) && GetLastError() != NO_ERROR) {
            OsError error = last_error();
            GlobalFree(memory);
            return std::unexpected(std::move(error));
        }
        // Ownership passes only on success; after a failure the block is still ours to free.
        if (SetClipboardData(format, memory) == nullptr) {
            OsError error = last_error();
            GlobalFree(memory);
            return std::unexpected(std::move(error));
        }
        return {};  // the clipboard owns the memory now
    }

    [[nodiscard]] std::expected<std::uint32_t, OsError> register_format(
        std::string_view name) override {
        auto wide = win32::widen(name);
        if (!wide) return std::unexpected(std::move(wide.error()));
        // Registering a name that exists already gives the same number again.
        const UINT format = RegisterClipboardFormatW(wide->c_str());
        if (format == 0) return std::unexpected(last_error());
        return static_cast<std::uint32_t>(format);
    }
};

}  // namespace

Clipboard& clipboard() {
    static Win32Clipboard instance;
    return instance;
}

}  // namespace velto_os
