// text_index.hpp -- interns the key texts a keymap names, so the key path finds a text's id with
// one hash over its bytes and no string built. Built once per keymap, then read-only; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velto_engine::input_engine::detail {

using KeyId = std::uint32_t;
inline constexpr KeyId NO_KEY_ID = 0xFFFF'FFFF;

class TextIndex {
  public:
    // The id of `text`, adding it when new. Ids are dense, from 0, in the order first added.
    KeyId intern(std::string_view text);

    // NO_KEY_ID when the text was never added. Allocation-free.
    [[nodiscard]] KeyId find(std::string_view text) const noexcept;

    [[nodiscard]] std::string_view text(KeyId id) const noexcept { return texts_[id]; }
    [[nodiscard]] std::size_t size() const noexcept { return texts_.size(); }

  private:
    struct Slot {
        std::uint32_t hash = 0;
        KeyId id = NO_KEY_ID;
    };

    void grow();

    std::vector<std::string> texts_;
    std::vector<Slot> slots_;  // open addressing, linear probing; size a power of two
};

}  // namespace velto_engine::input_engine::detail
