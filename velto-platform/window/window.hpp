// window.hpp -- a top-level window with its program, and a rectangle in screen pixels. Any thread;
// plain values.
#pragma once

#include <cstdint>
#include <string>

#include "velto-platform/application/application.hpp"
#include "velto-platform/os/top_level_windows.hpp"

namespace velto_platform::window {

struct Window {
    std::uint64_t id = 0;  // the window handle's value
    std::string title;
    application::Application app;
    friend bool operator==(const Window&, const Window&) = default;
};

// x = left, y = top, width = right - left, height = bottom - top.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

[[nodiscard]] Rect rect_from(const velto_os::ScreenRect& r);

// The platform library's window record: no path, and the program's name only.
struct AppWindowInfo {
    std::uint64_t id = 0;
    std::string title;
    std::string app_name;
    std::uint32_t pid = 0;
    friend bool operator==(const AppWindowInfo&, const AppWindowInfo&) = default;
};

}  // namespace velto_platform::window
