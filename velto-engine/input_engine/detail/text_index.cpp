#include "velto-engine/input_engine/detail/text_index.hpp"

namespace velto_engine::input_engine::detail {
namespace {

// FNV-1a: key texts are short, so a byte loop beats the set-up of wider hashes.
std::uint32_t hash_text(std::string_view text) noexcept {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

}  // namespace

KeyId TextIndex::find(std::string_view text) const noexcept {
    if (slots_.empty()) return NO_KEY_ID;
    const std::uint32_t h = hash_text(text);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.id == NO_KEY_ID) return NO_KEY_ID;
        if (slot.hash == h && texts_[slot.id] == text) return slot.id;
    }
}

KeyId TextIndex::intern(std::string_view text) {
    if (const KeyId id = find(text); id != NO_KEY_ID) return id;
    // Kept at most half full so probes stay short and `find` always meets an empty slot.
    if ((texts_.size() + 1) * 2 > slots_.size()) grow();
    const KeyId id = static_cast<KeyId>(texts_.size());
    texts_.emplace_back(text);
    const std::uint32_t h = hash_text(text);
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = h & mask;
    while (slots_[i].id != NO_KEY_ID) i = (i + 1) & mask;
    slots_[i] = {h, id};
    return id;
}

void TextIndex::grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.id == NO_KEY_ID) continue;
        std::size_t i = slot.hash & mask;
        while (slots_[i].id != NO_KEY_ID) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

}  // namespace velto_engine::input_engine::detail
