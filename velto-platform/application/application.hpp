// application.hpp -- a running program as the window helpers read it. Any thread; a plain value.
#pragma once

#include <cstdint>
#include <string>

namespace velto_platform::application {

struct Application {
    std::int64_t pid = 0;
    std::string bundle_id;  // always empty on Windows
    std::string path;       // the process image path
    std::string name;       // the program's display name
    friend bool operator==(const Application&, const Application&) = default;
};

}  // namespace velto_platform::application
