/*
 * Collects memory, processor and host name facts, and lists the user's preferred interface
 * languages. The facts are best effort, with failed queries leaving a field as it was, while the
 * language list reports failure as an OsError.
 */
#include <windows.h>

#include <string>
#include <vector>

#include "velto-platform/os/system_info.hpp"
#include "velto-platform/os/utf16.hpp"
#include "velto-platform/os/win32/win32_text.hpp"

namespace velto_os {

SystemFacts read_system_facts() {
    SystemFacts facts;
    MEMORYSTATUSEX memory{};
    // The call fails unless the structure's size is set first.
    memory.dwLength = sizeof(memory);
    if (GlobalMemoryStatusEx(&memory)) facts.total_memory_bytes = memory.ullTotalPhys;
    SYSTEM_INFO info{};
    // Unlike GetSystemInfo, this reports the real processor to a 32-bit process on 64-bit Windows.
    GetNativeSystemInfo(&info);
    facts.processor_architecture = info.wProcessorArchitecture;
    facts.logical_processors = info.dwNumberOfProcessors;

    DWORD size = 0;
    // Expected to fail for lack of a buffer; it is called for the size, which includes the
    // terminating NUL.
    GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &size);
    if (size > 0) {
        std::vector<wchar_t> buffer(size);
        if (GetComputerNameExW(ComputerNamePhysicalDnsHostname, buffer.data(), &size)) {
            // On success size no longer counts the NUL: for "box1" it was 5 and is now 4.
            const std::u16string_view text(reinterpret_cast<const char16_t*>(buffer.data()), size);
            facts.host_name = utf16_to_utf8(text);
        }
    }
    return facts;
}

std::expected<std::vector<std::string>, OsError> preferred_ui_languages() {
    ULONG count = 0;
    ULONG size = 0;
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size)) {
        return std::unexpected(win32::last_error());
    }
    std::vector<wchar_t> buffer(size);
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer.data(), &size)) {
        return std::unexpected(win32::last_error());
    }
    // A list of NUL-ended names, ended by an empty one.
    std::vector<std::string> names;
    const wchar_t* at = buffer.data();
    const wchar_t* end = buffer.data() + buffer.size();
    // For "en-US", "de-DE" and the final NUL the buffer holds 13 characters; at moves to 6, then
    // 12, and stops at the empty name there.
    while (at < end && *at != L'\0') {
        const std::wstring name(at);
        names.push_back(win32::narrow_lossy(name));
        at += name.size() + 1;
    }
    return names;
}

}  // namespace velto_os
