// error_notice.hpp -- a failure the user must see although the program could not get as far as
// its own windows: a message box on Windows (shown by a thread of its own, so the caller goes on),
// standard error elsewhere. Any thread.
#pragma once

#include <string_view>

namespace velto_os {

void show_error_notice(std::string_view title, std::string_view text);

}  // namespace velto_os
