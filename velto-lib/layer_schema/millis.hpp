// millis.hpp -- the keymap's durations: unsigned 64-bit counts of milliseconds. Any thread.
#pragma once

#include <chrono>
#include <cstdint>

namespace velto_lib::layer_schema {

using Millis = std::chrono::duration<std::uint64_t, std::milli>;

}  // namespace velto_lib::layer_schema
