/*
 * Keeps the latest stored text behind one mutex and hands out copies, so a reader's text stays
 * unchanged when a newer one arrives.
 */
#include "velto-engine/foreground/foreground_app_snapshot.hpp"

#include <utility>

namespace velto_engine::foreground {

void ForegroundAppSnapshot::store(std::string json_text) {
    const std::lock_guard lock(mutex_);
    text_ = std::move(json_text);
}

std::optional<std::string> ForegroundAppSnapshot::get() const {
    const std::lock_guard lock(mutex_);
    return text_;
}

ForegroundAppSnapshot& foreground_app_snapshot() {
    // Created on the first call; the language makes that initialization thread-safe.
    static ForegroundAppSnapshot snapshot;
    return snapshot;
}

}  // namespace velto_engine::foreground
