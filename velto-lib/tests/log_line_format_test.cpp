/*
 * Feeds hand-made log messages to the formatter and compares the whole line, byte by byte, with
 * text written out in the table. A fixed local time and a fixed thread id make the result
 * independent of the machine and the moment. The offsets that the formatter returns are checked by
 * cutting the level and the message back out of the line. A separate test keeps one formatter
 * across several times, to show that its stamp follows the clock.
 */
#include "velto-lib/log/line_format.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <ostream>
#include <string>

namespace {

using velto_lib::log::LineFormatter;
namespace level = spdlog::level;

// 2024-03-05 07:08:09.042 in the local time zone, whatever that is.
std::chrono::system_clock::time_point sample_time() {
    std::tm local{};
    // std::tm counts years from 1900 and months from zero, so month 2 is March.
    local.tm_year = 2024 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 7;
    local.tm_min = 8;
    local.tm_sec = 9;
    // A negative value lets mktime work out whether daylight saving time applies; a fixed 0 or 1
    // could shift the hour in some zones.
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local)) +
           std::chrono::milliseconds(42);
}

struct Case {
    const char* name;
    level::level_enum lvl;
    std::size_t thread_id;
    const char* file;
    int line;
    const char* message;
    std::string expected;
};
// GoogleTest finds this by argument type and prints the case name where it would otherwise dump
// the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// The thread id is padded to 4 characters and the place to 16, each followed by one more blank.
// ab.cpp:12 has 9 characters, so 7 blanks fill it up and an eighth separates it. Longer values are
// kept whole and push the rest to the right.
const Case cases[] = {
    {"nine_character_place_gets_seven_blanks", level::info, 4711, "ab.cpp", 12, "hello",
     "240305 07:08:09.042 I 4711 \U0001F539 ab.cpp:12        \U0001F538 hello\n"},
    {"short_thread_id_is_padded_to_four", level::warn, 7, "src/x.cpp", 3, "w",
     "240305 07:08:09.042 W 7    \U0001F539 src/x.cpp:3      \U0001F538 w\n"},
    {"long_thread_id_is_not_cut", level::err, 1234567, "src/x.cpp", 3, "e",
     "240305 07:08:09.042 E 1234567 \U0001F539 src/x.cpp:3      \U0001F538 e\n"},
    {"sixteen_character_place_gets_no_blank", level::debug, 42, "velto-lib/a.cpp", 7, "d",
     "240305 07:08:09.042 D 42   \U0001F539 velto-lib/a.cpp:7 \U0001F538 d\n"},
    {"long_place_is_not_cut", level::trace, 42, "velto-engine/config/hot_reload.cpp", 120, "t",
     "240305 07:08:09.042 T 42   \U0001F539 velto-engine/config/hot_reload.cpp:120 \U0001F538 t\n"},
    {"message_kept_as_it_is", level::info, 42, "a.cpp", 1, "PANIC backtrace:\n 0# main",
     "240305 07:08:09.042 I 42   \U0001F539 a.cpp:1          \U0001F538 PANIC backtrace:\n 0# "
     "main\n"},
};

class LineFormat : public ::testing::TestWithParam<Case> {};

TEST_P(LineFormat, WritesTheFieldsWithTheirPadding) {
    const Case& c = GetParam();
    spdlog::details::log_msg msg(sample_time(), spdlog::source_loc{c.file, c.line, ""},
                                 "velto_lib::log", c.lvl, c.message);
    // The constructor fills in the id of the running thread, so it has to be replaced afterwards.
    msg.thread_id = c.thread_id;
    LineFormatter formatter;
    spdlog::memory_buf_t out;
    const velto_lib::log::LineParts parts = formatter.format(msg, out);
    // The buffer has no terminating zero, so the string is built from pointer and size.
    const std::string line(out.data(), out.size());
    EXPECT_EQ(line, c.expected);
    EXPECT_EQ(line.substr(parts.level_begin, parts.level_end - parts.level_begin),
              std::string(1, velto_lib::log::level_letter(c.lvl)));
    // The message range stops before the final line feed but keeps line feeds inside the message.
    EXPECT_EQ(line.substr(parts.message_begin, parts.message_end - parts.message_begin), c.message);
}

INSTANTIATE_TEST_SUITE_P(Log, LineFormat, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LineFormat, FollowsTheClockAcrossSeconds) {
    // One formatter serves all four times, so a stamp kept from an earlier second would show up
    // here. The sample time ends in 042 ms: adding 957 stays within the second at 999, adding 958
    // carries into the next one.
    LineFormatter formatter;
    spdlog::memory_buf_t out;
    for (const auto& [offset, stamp] :
         {std::pair{std::chrono::milliseconds(0), "240305 07:08:09.042"},
          std::pair{std::chrono::milliseconds(957), "240305 07:08:09.999"},
          std::pair{std::chrono::milliseconds(958), "240305 07:08:10.000"},
          std::pair{std::chrono::milliseconds(std::chrono::hours(24)), "240306 07:08:09.042"}}) {
        SCOPED_TRACE(stamp);
        spdlog::details::log_msg msg(sample_time() + offset, spdlog::source_loc{"a.cpp", 1, ""},
                                     "t", level::info, "m");
        // The buffer is reused, and the check reads its first 19 characters, the length of the
        // stamp.
        out.clear();
        formatter.format(msg, out);
        EXPECT_EQ(std::string(out.data(), 19), stamp);
    }
}

}  // namespace
