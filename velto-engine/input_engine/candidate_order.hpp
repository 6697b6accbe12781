// candidate_order.hpp -- the order in which the heads-up display lists the continuations of a key
// sequence: short chords first, then by their modifiers, then by the key. Any thread; pure.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace velto_engine::input_engine {

struct CandidateSortKey {
    std::size_t parts = 0;            // "-"-separated parts of the step
    std::vector<std::uint8_t> ranks;  // modifier parts' ranks, ascending
    std::uint32_t key_order = 0;      // the last part's place in the key order
    std::string_view key;             // the last part

    friend std::strong_ordering operator<=>(const CandidateSortKey&,
                                            const CandidateSortKey&) = default;
    friend bool operator==(const CandidateSortKey&, const CandidateSortKey&) = default;
};

// Custom modifiers rank 0, before every built-in modifier.
[[nodiscard]] CandidateSortKey candidate_sort_key(
    std::string_view step, const std::function<bool(std::string_view)>& is_custom_modifier);

// Letters, digits, then the named keys in their fixed order; any other name after all of them.
[[nodiscard]] std::uint32_t key_order(std::string_view key_name) noexcept;

}  // namespace velto_engine::input_engine
