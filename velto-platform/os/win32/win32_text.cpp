/*
 * Converts between the UTF-16 of Win32 and the UTF-8 used elsewhere, and turns Win32 error codes
 * into OsError.
 */
#include "velto-platform/os/win32/win32_text.hpp"

#include "velto-platform/os/utf16.hpp"

namespace velto_os::win32 {
namespace {

std::u16string_view as_utf16(std::wstring_view text) {
    // The cast below relies on both types having the same size.
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    return {reinterpret_cast<const char16_t*>(text.data()), text.size()};
}

}  // namespace

OsError system_error(DWORD code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through this
    // argument, hence the cast and the LocalFree. IGNORE_INSERTS leaves placeholders such as %1
    // alone, as there are no arguments to fill them.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 ? std::wstring(buffer, length) : std::wstring();
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    // Codes without a system message still get a text, such as "error 12345".
    if (text.empty()) text = L"error " + std::to_wstring(code);
    return OsError(narrow_lossy(text), static_cast<std::int64_t>(code));
}

std::expected<std::wstring, OsError> widen(std::string_view text) {
    auto wide = utf8_to_utf16(text);
    if (!wide) return std::unexpected(system_error(ERROR_NO_UNICODE_TRANSLATION));
    return std::wstring(reinterpret_cast<const wchar_t*>(wide->data()), wide->size());
}

std::string narrow_lossy(std::wstring_view text) {
    return utf16_to_utf8_lossy(as_utf16(text));
}

ImagePath narrow_path(std::wstring_view text) {
    // The flag records whether the UTF-8 is an exact conversion or a lossy one.
    if (auto exact = utf16_to_utf8(as_utf16(text))) return ImagePath{std::move(*exact), true};
    return ImagePath{utf16_to_utf8_lossy(as_utf16(text)), false};
}

}  // namespace velto_os::win32
