// sim_known_folders.hpp -- known folders for tests: whatever the test set, or a failure while
// nothing is set. Set it before other threads read it.
#pragma once

#include <optional>

#include "velto-platform/os/known_folders.hpp"

namespace velto_os::sim {

class SimKnownFolders final : public KnownFolders {
  public:
    SimKnownFolders() = default;
    explicit SimKnownFolders(std::filesystem::path local_app_data)
        : local_app_data_(std::move(local_app_data)) {}

    // None makes `local_app_data` fail, as on an account without the folder.
    void set_local_app_data(std::optional<std::filesystem::path> folder) {
        local_app_data_ = std::move(folder);
    }

    [[nodiscard]] std::expected<std::filesystem::path, OsError> local_app_data() const override {
        if (!local_app_data_)
            return std::unexpected(OsError("known folder LocalAppData not found"));
        return *local_app_data_;
    }

  private:
    std::optional<std::filesystem::path> local_app_data_;
};

}  // namespace velto_os::sim
