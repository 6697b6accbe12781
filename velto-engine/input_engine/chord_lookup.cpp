/*
 * Works out the key ids for a slot that ChordLookup::find did not match, replacing whatever the
 * slot held.
 */
#include "velto-engine/input_engine/chord_lookup.hpp"

namespace velto_engine::input_engine {

void ChordLookup::load(const CompiledKeymap& keymap) {
    keymap_ = &keymap;
    // Key ids belong to one keymap, so all 4096 slots are emptied; a leftover tag would return an
    // id of the previous keymap.
    slots_.assign(std::size_t{1} << SLOT_BITS, LookupIds{});
}

LookupIds ChordLookup::fill(LookupIds& slot, std::uint32_t tag,
                            const std::optional<KeyChord>& prefix, KeyChord chord) noexcept {
    LookupText text;
    if (prefix) {
        text.append(prefix->text().view());
        text.push_back('-');
    }
    text.append(chord.text().view());  // fits: twice a key text and the separator
    slot.tag = tag;
    slot.id = keymap_->find_key(text.view());
    const auto unsided = expand_modifier_side_names(text.view());
    slot.unsided = unsided ? keymap_->find_key(unsided->view()) : NO_KEY_ID;
    return slot;
}

}  // namespace velto_engine::input_engine
