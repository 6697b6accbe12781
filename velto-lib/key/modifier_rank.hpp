// modifier_rank.hpp -- the order in which modifier names are sorted wherever the system sorts
// them: caps, ctrl, alt, shift, super, then anything else. Any thread; allocation-free.
#pragma once

#include <cstdint>
#include <string_view>

namespace velto_lib::key {

// 1 "caps"; 2 ctrl; 3 alt and opt; 4 shift; 5 cmd, win, meta and super (each also with "_left"
// or "_right"); 6 any other text. The comparison is exact and case-sensitive.
[[nodiscard]] std::uint8_t modifier_rank(std::string_view name) noexcept;

}  // namespace velto_lib::key
