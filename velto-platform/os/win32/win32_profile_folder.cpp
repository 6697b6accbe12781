// win32_profile_folder.cpp -- SHGetKnownFolderPath for Profile, RoamingAppData, LocalAppData.
#include <shlobj.h>
#include <windows.h>

#include <string>

#include "velto-platform/os/profile_folder.hpp"

namespace velto_os {
namespace {

// Spelled out so no uuid library has to provide the symbols.
constexpr GUID PROFILE = {
    0x5E6C858F, 0x0E22, 0x4760, {0x9A, 0xFE, 0xEA, 0x33, 0x17, 0xB6, 0x71, 0x73}};
constexpr GUID ROAMING_APP_DATA = {
    0x3EB685DB, 0x65F9, 0x4CF6, {0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72, 0x9F, 0x3D}};
constexpr GUID LOCAL_APP_DATA = {
    0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};

std::expected<std::filesystem::path, OsError> known_folder(const GUID& id, const char* name) {
    PWSTR raw = nullptr;
    const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
    // The buffer is ours to free even when the call fails.
    std::wstring folder = SUCCEEDED(result) && raw != nullptr ? std::wstring(raw) : L"";
    CoTaskMemFree(raw);
    if (FAILED(result) || folder.empty())
        return std::unexpected(OsError(std::string("SHGetKnownFolderPath(") + name + ") failed",
                                       static_cast<std::int64_t>(result)));
    return std::filesystem::path(folder);
}

}  // namespace

std::expected<std::filesystem::path, OsError> profile_folder() {
    auto home = known_folder(PROFILE, "Profile");
    if (!home) return home;
    if (auto roaming = known_folder(ROAMING_APP_DATA, "RoamingAppData"); !roaming)
        return std::unexpected(roaming.error());
    if (auto local = known_folder(LOCAL_APP_DATA, "LocalAppData"); !local)
        return std::unexpected(local.error());
    return home;
}

}  // namespace velto_os
