// chord_lookup.hpp -- finds the ids of the text a key event is looked up by (a held modifier's
// chord, "-", the event's chord) and of its unsided form, without composing or hashing a text:
// a table filled with each lookup's answer the first time it is asked, emptied with every
// keymap. Owned by the input engine; hook thread only; its room is taken when the keymap loads.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "velto-engine/input_engine/compiled_keymap.hpp"
#include "velto-engine/input_engine/key_chord.hpp"

namespace velto_engine::input_engine {

struct LookupIds {
    std::uint32_t tag = 0;  // the lookup itself: equal tags, equal lookup texts
    KeyId id = NO_KEY_ID;
    KeyId unsided = NO_KEY_ID;
};

class ChordLookup {
  public:
    void load(const CompiledKeymap& keymap);

    [[nodiscard]] static std::uint32_t tag(const std::optional<KeyChord>& prefix,
                                           KeyChord chord) noexcept {
        const std::uint32_t front = prefix ? (prefix->packed() | 1u << 15) : 0;
        return (front << 15 | chord.packed()) + 1;  // 0 marks an empty slot
    }

    [[nodiscard]] LookupIds find(const std::optional<KeyChord>& prefix, KeyChord chord) noexcept {
        const std::uint32_t t = tag(prefix, chord);
        LookupIds& slot = slots_[(t * 2654435761u) >> (32 - SLOT_BITS)];
        if (slot.tag == t) return slot;
        return fill(slot, t, prefix, chord);
    }

  private:
    static constexpr unsigned SLOT_BITS = 12;

    LookupIds fill(LookupIds& slot, std::uint32_t tag, const std::optional<KeyChord>& prefix,
                   KeyChord chord) noexcept;

    const CompiledKeymap* keymap_ = nullptr;
    std::vector<LookupIds> slots_;
};

}  // namespace velto_engine::input_engine
