// app_display_name.hpp -- the platform library's copy of the display-name lookup (log target
// velto_platform::application::windows). Any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "velto-lib/error/error.hpp"
#include "velto-platform/os/desktop.hpp"

namespace velto_platform::application::app_display_name {

[[nodiscard]] std::expected<std::string, velto_lib::Error> app_description_name(
    std::string_view path, const velto_os::Desktop& desktop = velto_os::desktop());

}  // namespace velto_platform::application::app_display_name
