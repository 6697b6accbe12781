// open_url.hpp -- opening a URL in the user's default browser. On the caller's thread;
// returns once the system's URL handler has started, without waiting for it.
#pragma once

#include <expected>
#include <string_view>

#include "velto-lib/error/error.hpp"
#include "velto-platform/os/processes.hpp"

namespace velto_lib::url {

// Windows: rundll32.exe of the system folder with "url.dll,FileProtocolHandler" and the URL as
// one argument; natively "xdg-open" with the URL. Either runs with the desktop user's own rights.
// The error is that of starting the handler.
[[nodiscard]] std::expected<void, Error> open_url(std::string_view url);
[[nodiscard]] std::expected<void, Error> open_url(std::string_view url,
                                                  velto_os::Processes& processes);

}  // namespace velto_lib::url
