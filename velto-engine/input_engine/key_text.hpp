// key_text.hpp -- key texts, the names by which the host hands key events to the input engine
// ("h", "shift_left-4", "caps-h"), and the pieces the engine reads out of them. Any thread;
// the functions used per key event compose into fixed buffers and allocate nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "velto-engine/input_engine/fixed_text.hpp"
#include "velto-lib/key/virtual_key.hpp"

namespace velto_engine::input_engine {

using velto_lib::key::VirtualKey;

// Room for all eight sided modifier names, their separators and the longest key name.
using KeyText = FixedText<127>;
// A held modifier's key text, "-" and a key text.
using LookupText = FixedText<255>;

struct SidedModifier {
    std::string_view name;
    std::string_view unsided;
    VirtualKey key;
};

// The eight operating-system modifier keys by side, in the order their names lead a key text.
inline constexpr std::array<SidedModifier, 8> SIDED_MODIFIERS{{
    {"ctrl_left", "ctrl", VirtualKey::Control},
    {"ctrl_right", "ctrl", VirtualKey::RightControl},
    {"alt_left", "alt", VirtualKey::Option},
    {"alt_right", "alt", VirtualKey::RightOption},
    {"shift_left", "shift", VirtualKey::Shift},
    {"shift_right", "shift", VirtualKey::RightShift},
    {"super_left", "super", VirtualKey::Command},
    {"super_right", "super", VirtualKey::RightCommand},
}};

// A set of the eight sided modifier keys (the host's held-modifier set, the modifier codes of a
// key text). Other codes have no place in it and are ignored by `insert`.
class HeldModifiers {
  public:
    HeldModifiers() = default;
    HeldModifiers(std::initializer_list<VirtualKey> keys) {
        for (VirtualKey key : keys) insert(key);
    }

    // False when `key` is none of the eight.
    bool insert(VirtualKey key) noexcept {
        const std::uint8_t bit = bit_of(key);
        bits_ = static_cast<std::uint8_t>(bits_ | bit);
        return bit != 0;
    }
    void erase(VirtualKey key) noexcept { bits_ = static_cast<std::uint8_t>(bits_ & ~bit_of(key)); }
    [[nodiscard]] bool contains(VirtualKey key) const noexcept {
        return (bits_ & bit_of(key)) != 0;
    }
    [[nodiscard]] bool empty() const noexcept { return bits_ == 0; }
    void clear() noexcept { bits_ = 0; }

    // The codes held, ascending.
    [[nodiscard]] std::set<VirtualKey> codes() const;

    // Bit i stands for SIDED_MODIFIERS[i].
    [[nodiscard]] std::uint8_t bits() const noexcept { return bits_; }

    friend bool operator==(const HeldModifiers&, const HeldModifiers&) = default;

  private:
    // The bit of SIDED_MODIFIERS' entry for the key; 0 for any other key. Asked on every key
    // event, so a table by key code.
    [[nodiscard]] static std::uint8_t bit_of(VirtualKey key) noexcept {
        static constexpr auto BITS = [] {
            std::array<std::uint8_t, 128> bits{};
            for (std::size_t i = 0; i < SIDED_MODIFIERS.size(); ++i)
                bits[velto_lib::key::code(SIDED_MODIFIERS[i].key)] =
                    static_cast<std::uint8_t>(1u << i);
            return bits;
        }();
        const std::uint32_t c = velto_lib::key::code(key);
        return c < BITS.size() ? BITS[c] : std::uint8_t{0};
    }

    std::uint8_t bits_ = 0;
};

// The key text of an event: the sided names held (other than the key itself) in table order,
// then the key name, joined by "-". None when the key has no name.
[[nodiscard]] std::optional<KeyText> compose_key_text(VirtualKey key, HeldModifiers held) noexcept;

// The text after the last "-", or the whole text.
[[nodiscard]] inline std::string_view key_name_of_text(std::string_view text) noexcept {
    // A plain backward scan: key texts are a few bytes, asked several times per key event.
    std::size_t i = text.size();
    while (i > 0 && text[i - 1] != '-') --i;
    return text.substr(i);
}

// The text with every sided modifier part named without its side ("ctrl_left-a" -> "ctrl-a");
// none when the text holds neither "_left" nor "_right" (or would not fit).
[[nodiscard]] std::optional<LookupText> expand_modifier_side_names(std::string_view text) noexcept;

}  // namespace velto_engine::input_engine
