// win32_known_folders.cpp -- SHGetKnownFolderPath.
#include <string>

#include "velto-platform/os/known_folders.hpp"
#include "velto-platform/os/win32/win32_known_folder.hpp"

namespace velto_os {

// Asks the shell for a folder of the current user and returns its path, or an error that names the
// folder. The shell allocates the string, so it is copied and released before the result is
// judged, and success and failure share one release. The KnownFolders object is a stateless front
// for the same function.
std::expected<std::filesystem::path, OsError> known_folder(const GUID& id, const char* name) {
    PWSTR raw = nullptr;
    const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
    // The buffer is ours to free even when the call fails.
    std::wstring folder = SUCCEEDED(result) && raw != nullptr ? std::wstring(raw) : L"";
    CoTaskMemFree(raw);
    // An empty path counts as failure too, so a returned path has at least one character.
    if (FAILED(result) || folder.empty())
        return std::unexpected(OsError(std::string("SHGetKnownFolderPath(") + name + ") failed",
                                       static_cast<std::int64_t>(result)));
    return std::filesystem::path(folder);
}

namespace {

class Win32KnownFolders final : public KnownFolders {
  public:
    [[nodiscard]] std::expected<std::filesystem::path, OsError> local_app_data() const override {
        return known_folder(FOLDER_LOCAL_APP_DATA, "LocalAppData");
    }
};

}  // namespace

KnownFolders& known_folders() {
    static Win32KnownFolders instance;
    return instance;
}

}  // namespace velto_os
