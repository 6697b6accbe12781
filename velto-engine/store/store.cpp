#include "velto-engine/store/store.hpp"

namespace velto_engine::store {

void Store::put_record_keyset_stop(RecordStopSender sender) {
    std::optional<RecordStopSender> replaced;  // dropped outside the lock: it wakes its receiver
    std::lock_guard lock(mutex_);
    replaced = std::exchange(tx_to_stop_record_keyset_, std::move(sender));
}

std::optional<RecordStopSender> Store::take_record_keyset_stop() {
    std::lock_guard lock(mutex_);
    return std::exchange(tx_to_stop_record_keyset_, std::nullopt);
}

}  // namespace velto_engine::store
