// key_chord.hpp -- a key event as the engine keeps it: the key code and the system modifiers held
// with it, the two things a key text names. The key path compares and looks these up as numbers;
// the text is composed only where a text is needed (the first lookup of a chord, logs). Any
// thread (plain value).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "velto-engine/input_engine/key_text.hpp"

namespace velto_engine::input_engine {

// Key codes with a key name are below this; a chord's key always has one.
inline constexpr std::uint32_t KEY_CODE_LIMIT = 128;

class KeyChord {
  public:
    KeyChord() noexcept = default;
    // The key's own modifier bit is dropped, as the key text leaves the key's own name out.
    KeyChord(VirtualKey key, HeldModifiers held) noexcept : key_(key), held_(held) {
        held_.erase(key);
    }

    [[nodiscard]] VirtualKey key() const noexcept { return key_; }
    [[nodiscard]] HeldModifiers held() const noexcept { return held_; }
    // 15 bits, distinct for distinct key texts.
    [[nodiscard]] std::uint32_t packed() const noexcept {
        return velto_lib::key::code(key_) | std::uint32_t{held_.bits()} << 7;
    }
    // Whether the chord can be named: the key has a key name.
    [[nodiscard]] bool named() const noexcept;

    // The key text ("shift_left-h"); the key must be named.
    [[nodiscard]] KeyText text() const noexcept;

    friend bool operator==(const KeyChord&, const KeyChord&) = default;

  private:
    VirtualKey key_ = VirtualKey::ANSI_A;
    HeldModifiers held_;
};

// The chord of a key text of the host's form: sided modifier names, then a key name. None for
// any other text.
[[nodiscard]] std::optional<KeyChord> parse_key_chord(std::string_view text) noexcept;

}  // namespace velto_engine::input_engine
