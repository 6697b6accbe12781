// console.hpp -- whether standard error is a console that shows colour. Call once, at the logging
// set-up, before other threads write to standard error.
#pragma once

namespace velto_os {

// True when standard error is a console that shows colour escape sequences; on Windows this also
// switches the console to reading them. A redirected standard error gives false.
[[nodiscard]] bool enable_stderr_colour();

}  // namespace velto_os
