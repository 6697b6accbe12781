/*
 * Converts between a chord and its text: parsing splits the key name off the end and gathers the
 * modifiers before it into a set, so composing gives them back in table order, whatever order was
 * typed.
 */
#include "velto-engine/input_engine/key_chord.hpp"

namespace velto_engine::input_engine {

bool KeyChord::named() const noexcept {
    // The limit keeps the code inside the low seven bits of `packed()`; a larger one would run
    // into the modifier bits.
    return velto_lib::key::code(key_) < KEY_CODE_LIMIT && velto_lib::key::key_name(key_);
}

KeyText KeyChord::text() const noexcept {
    return compose_key_text(key_, held_).value_or(KeyText{});
}

std::optional<KeyChord> parse_key_chord(std::string_view text) noexcept {
    const std::string_view name = key_name_of_text(text);
    const auto key = velto_lib::key::key_from_name(name);
    if (!key) return std::nullopt;
    HeldModifiers held;
    // Keeps the trailing dash: "shift_left-h" leaves "shift_left-", so the loop ends on an empty
    // rest.
    std::string_view rest = text.substr(0, text.size() - name.size());
    while (!rest.empty()) {
        const auto dash = rest.find('-');
        if (dash == std::string_view::npos) return std::nullopt;
        const std::string_view part = rest.substr(0, dash);
        bool sided = false;
        for (const SidedModifier& m : SIDED_MODIFIERS)
            if (m.name == part) sided = held.insert(m.key);
        if (!sided) return std::nullopt;
        rest.remove_prefix(dash + 1);
    }
    const KeyChord chord(*key, held);
    if (!chord.named()) return std::nullopt;
    return chord;
}

}  // namespace velto_engine::input_engine
