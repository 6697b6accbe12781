// placement.hpp -- the arithmetic of sizing an overlay window from the logical pixels a page
// measures. Pure; any thread.
#pragma once

#include <cstdint>

namespace velto::vl_host {

// `logical` × `scale` to the nearest whole number (halves away from zero), clamped to the signed
// 32-bit range; not a number gives 0.
[[nodiscard]] std::int32_t physical_length(double logical, double scale);

}  // namespace velto::vl_host
