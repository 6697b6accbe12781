// process_updater.hpp -- what the shell asks of the updater: the two checks, the automatic check at
// start, the clean-up of the download folder and the installation. The process's updater is
// replaceable (set once at start-up, before the first use); until the real one exists every check
// and installation answers "not available". Tasks of the shell's runtime.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>
#include <vector>

#include "velto-lib/async/runtime.hpp"
#include "velto-lib/error/error.hpp"
#include "velto-lib/json/json.hpp"

namespace dravel_next::updater {

enum class CheckMode : std::uint8_t { All, AvailableOnly };

inline constexpr std::string_view NOT_AVAILABLE = "the updater is not available in this build";

class Updater {
  public:
    virtual ~Updater() = default;
    virtual velto_lib::async::Task<std::expected<void, velto_lib::Error>> check_for_updates(
        CheckMode mode) = 0;
    // The check at start-up when the settings ask for it; reports its own failures.
    virtual velto_lib::async::Task<void> auto_check() = 0;
    virtual velto_lib::async::Task<void> remove_update_temp_dir() = 0;
    // The parameters of the InstallUpdate call, the update record first.
    virtual velto_lib::async::Task<std::expected<void, velto_lib::Error>> install_update(
        std::vector<velto_lib::json::Json> params) = 0;
};

// A check on the process's updater whose failure is logged at ERROR under `target` as
// "{label} error -> {reason}" (label: "CheckForUpdates", "CheckForAvailableUpdates").
velto_lib::async::Task<void> check_for_updates_logged(CheckMode mode, std::string_view label,
                                                      std::string_view target);

// The process's updater.
[[nodiscard]] Updater& updater();
// Replaces it; before any task uses it.
void set_updater(std::unique_ptr<Updater> replacement);

}  // namespace dravel_next::updater
