// file_manager.hpp -- showing a file selected in the system's file manager: Explorer with
// "/select,{path}" on Windows, the desktop's file manager on the file's folder natively.
// Any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace velto::vl_host {

struct Revealed {
    std::uint32_t pid = 0;
    std::string program;   // what was started
    std::string argument;  // its one argument
};

// Starts the file manager without waiting for it; fails with the system's text.
[[nodiscard]] std::expected<Revealed, std::string> reveal_in_file_manager(std::string_view path);

}  // namespace velto::vl_host
