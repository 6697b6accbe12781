/*
 * Holds at most one value per label, so data put twice before a take is seen once, in its latest
 * form.
 */
#include "velto/request_handler/window_init_data_store.hpp"

namespace velto::request_handler {

void WindowInitDataStore::put(std::string label, velto_lib::json::Json data) {
    std::lock_guard lock(mutex_);
    entries_.insert_or_assign(std::move(label), std::move(data));
}

std::optional<velto_lib::json::Json> WindowInitDataStore::take(std::string_view label) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(label);
    if (it == entries_.end()) return std::nullopt;
    // Moved out first, because the erase destroys the element `it` refers to.
    auto value = std::move(it->second);
    entries_.erase(it);
    return value;
}

}  // namespace velto::request_handler
