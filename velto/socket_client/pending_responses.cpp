/*
 * Hands each waiting request a one-shot receiver and keeps the sender in a mutex-guarded map until
 * a response takes it, its connection ends, or the same id is added again.
 */
#include "velto/socket_client/pending_responses.hpp"

#include <vector>

namespace velto::socket_client {

velto_lib::async::OneshotReceiver<VlResponse> PendingResponses::add(std::uint64_t id,
                                                                    std::uint64_t generation) {
    auto [sender, receiver] = velto_lib::async::oneshot<VlResponse>();
    std::optional<Entry> replaced;  // closed outside the lock
    {
        std::lock_guard lock(mutex_);
        auto it = slots_.find(id);
        // emplace leaves an existing key untouched, so the old entry has to go first or the new
        // sender would be lost.
        if (it != slots_.end()) {
            replaced.emplace(std::move(it->second));
            slots_.erase(it);
        }
        slots_.emplace(id, Entry{std::move(sender), generation});
    }
    return std::move(receiver);
}

std::optional<AnswerSlot> PendingResponses::take(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto it = slots_.find(id);
    if (it == slots_.end()) return std::nullopt;
    // Moved out before the erase destroys the entry; of two takers of one id, only the first gets
    // the slot.
    AnswerSlot slot = std::move(it->second.slot);
    slots_.erase(it);
    return slot;
}

void PendingResponses::fail_generation(std::uint64_t generation) {
    std::vector<Entry> failed;  // closed outside the lock
    {
        std::lock_guard lock(mutex_);
        for (auto it = slots_.begin(); it != slots_.end();) {
            if (it->second.generation == generation) {
                // With ids 5 and 6 on connections 1 and 2, ending connection 1 closes 5 only.
                failed.push_back(std::move(it->second));
                it = slots_.erase(it);
            } else {
                ++it;
            }
        }
    }
}

std::size_t PendingResponses::size() const {
    std::lock_guard lock(mutex_);
    return slots_.size();
}

}  // namespace velto::socket_client
