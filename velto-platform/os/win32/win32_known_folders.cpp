// win32_known_folders.cpp -- SHGetKnownFolderPath.
#include <shlobj.h>
#include <windows.h>

#include <string>

#include "velto-platform/os/known_folders.hpp"

namespace velto_os {
namespace {

// FOLDERID_LocalAppData, spelled out so no uuid library has to provide the symbol.
constexpr GUID LOCAL_APP_DATA = {
    0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};

class Win32KnownFolders final : public KnownFolders {
  public:
    [[nodiscard]] std::expected<std::filesystem::path, OsError> local_app_data() const override {
        PWSTR raw = nullptr;
        const HRESULT result = SHGetKnownFolderPath(LOCAL_APP_DATA, KF_FLAG_DEFAULT, nullptr, &raw);
        // The buffer is ours to free even when the call fails.
        std::wstring folder = SUCCEEDED(result) && raw != nullptr ? std::wstring(raw) : L"";
        CoTaskMemFree(raw);
        if (FAILED(result) || folder.empty())
            return std::unexpected(OsError("SHGetKnownFolderPath(LocalAppData) failed",
                                           static_cast<std::int64_t>(result)));
        return std::filesystem::path(folder);
    }
};

}  // namespace

KnownFolders& known_folders() {
    static Win32KnownFolders instance;
    return instance;
}

}  // namespace velto_os
