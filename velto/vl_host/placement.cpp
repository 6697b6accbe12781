/*
 * Scales and rounds in double first, then settles each value a 32-bit integer cannot hold before
 * the one cast.
 */
#include "velto/vl_host/placement.hpp"

#include <cmath>
#include <limits>

namespace velto::vl_host {

std::int32_t physical_length(double logical, double scale) {
    const double value = std::round(logical * scale);  // halves away from zero
    // NaN fails both range checks below and would reach the cast, which is undefined for it.
    if (std::isnan(value)) return 0;
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    if (value <= lo) return std::numeric_limits<std::int32_t>::min();
    if (value >= hi) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

}  // namespace velto::vl_host
