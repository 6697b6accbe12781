/*
 * Holds the process's one updater, which starts as an object that refuses checks and installations
 * and is later replaced by the real one. The slot has no lock, so the replacement must be finished
 * before tasks use it.
 */
#include "dravel-next/updater/process_updater.hpp"

#include "velto-lib/log/log.hpp"

namespace dravel_next::updater {
namespace {

constexpr std::string_view PROCESS_UPDATER_TARGET = "dravel_next::updater";

class UnavailableUpdater final : public Updater {
  public:
    velto_lib::async::Task<std::expected<void, velto_lib::Error>> check_for_updates(
        CheckMode) override {
        co_return std::unexpected(velto_lib::Error(std::string(NOT_AVAILABLE)));
    }
    velto_lib::async::Task<void> auto_check() override {
        VLOG_DEBUG(PROCESS_UPDATER_TARGET, "auto check skipped: {}", NOT_AVAILABLE);
        co_return;
    }
    velto_lib::async::Task<void> remove_update_temp_dir() override { co_return; }
    velto_lib::async::Task<std::expected<void, velto_lib::Error>> install_update(
        std::vector<velto_lib::json::Json>) override {
        co_return std::unexpected(velto_lib::Error(std::string(NOT_AVAILABLE)));
    }
};

// Allocated once and deliberately not freed, so a task still running during static destruction
// does not meet a destroyed updater.
std::unique_ptr<Updater>& slot() {
    static auto* instance = new std::unique_ptr<Updater>(std::make_unique<UnavailableUpdater>());
    return *instance;
}

}  // namespace

Updater& updater() {
    return *slot();
}

velto_lib::async::Task<void> check_for_updates_logged(CheckMode mode, std::string_view label,
                                                      std::string_view target) {
    // `label` and `target` are views read after this suspension, so their text must outlive the
    // task, as string literals do.
    auto checked = co_await updater().check_for_updates(mode);
    if (!checked) VLOG_ERROR(target, "{} error -> {}", label, checked.error().message);
}

void set_updater(std::unique_ptr<Updater> replacement) {
    // Destroys the previous updater, so references obtained earlier from `updater()` dangle from
    // here on.
    slot() = std::move(replacement);
}

}  // namespace dravel_next::updater
