// store.hpp -- the engine's process-wide store: the live settings and the stop signal of a
// running key-set recording. Owned by the App; any thread.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "velto-engine/settings/live_settings.hpp"
#include "velto-lib/async/oneshot.hpp"

namespace velto_engine::store {

struct SettingsStore {
    // The live settings, the same lock the App and the action controller hold.
    std::shared_ptr<settings::LiveSettings> user_settings;
};

using RecordStopSender = velto_lib::async::OneshotSender<std::monostate>;

class Store {
  public:
    explicit Store(SettingsStore settings) : settings(std::move(settings)) {}

    SettingsStore settings;

    // The recording in progress leaves its stop sender here, replacing one left before.
    void put_record_keyset_stop(RecordStopSender sender);
    // Takes the stop sender out (the slot is empty afterwards); none when no recording waits.
    [[nodiscard]] std::optional<RecordStopSender> take_record_keyset_stop();

  private:
    std::mutex mutex_;  // guards tx_to_stop_record_keyset_
    std::optional<RecordStopSender> tx_to_stop_record_keyset_;
};

}  // namespace velto_engine::store
