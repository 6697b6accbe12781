/*
 * Turns screen edges into origin and size, subtracting in double: left -100, right 300 gives width
 * 400.
 */
#include "velto-platform/window/window.hpp"

namespace velto_platform::window {

Rect rect_from(const velto_os::ScreenRect& r) {
    return Rect{static_cast<double>(r.left), static_cast<double>(r.top),
                static_cast<double>(r.right) - r.left, static_cast<double>(r.bottom) - r.top};
}

}  // namespace velto_platform::window
