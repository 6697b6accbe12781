// line_format.hpp -- the one line format of the log file and of standard error:
// "yymmdd HH:MM:SS.mmm L tid  🔹 file:line        🔸 message\n". One formatter per output, used
// under that output's lock.
#pragma once

#include <spdlog/details/log_msg.h>

#include <array>
#include <cstddef>
#include <ctime>

namespace velto_lib::log {

// Where the parts that a console colours lie in a formatted line (offsets into the buffer).
struct LineParts {
    std::size_t level_begin = 0;
    std::size_t level_end = 0;
    std::size_t message_begin = 0;
    std::size_t message_end = 0;
};

class LineFormatter {
  public:
    // Appends `msg` as one line, with its line feed, to `out`.
    LineParts format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& out);

  private:
    // The local date and time up to the seconds change once a second; kept from the last line.
    std::time_t cached_second_ = -1;
    std::array<char, 15> cached_text_{};  // "yymmdd HH:MM:SS"
};

// E, W, I, D or T.
[[nodiscard]] char level_letter(spdlog::level::level_enum level);

}  // namespace velto_lib::log
