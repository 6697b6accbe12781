// win32_known_folder.hpp -- one known folder's path through SHGetKnownFolderPath, and the folder
// ids the Win32 backend asks for, spelled out so no uuid library has to provide the symbols.
#pragma once

#include <shlobj.h>
#include <windows.h>

#include <expected>
#include <filesystem>

#include "velto-platform/os/os_error.hpp"

namespace velto_os {

inline constexpr GUID FOLDER_PROFILE = {
    0x5E6C858F, 0x0E22, 0x4760, {0x9A, 0xFE, 0xEA, 0x33, 0x17, 0xB6, 0x71, 0x73}};
inline constexpr GUID FOLDER_ROAMING_APP_DATA = {
    0x3EB685DB, 0x65F9, 0x4CF6, {0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72, 0x9F, 0x3D}};
inline constexpr GUID FOLDER_LOCAL_APP_DATA = {
    0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};

// The folder's path; `name` is the folder's name in the error ("LocalAppData").
std::expected<std::filesystem::path, OsError> known_folder(const GUID& id, const char* name);

}  // namespace velto_os
