/*
 * Turns a log message into one line of text and appends it to the caller's buffer. The offsets of
 * the level letter and the message are noted while the line is built, so a console can colour them
 * without parsing it. The date and time up to the second are cached in the formatter, so two
 * threads must not use one formatter at the same time.
 */
#include "velto-lib/log/line_format.hpp"

#include <fmt/format.h>
#include <spdlog/details/os.h>

#include <chrono>
#include <cstring>
#include <iterator>
#include <string_view>

namespace velto_lib::log {
namespace {

constexpr std::size_t THREAD_ID_WIDTH = 4;
constexpr std::size_t PLACE_WIDTH = 16;
// U+1F539 SMALL BLUE DIAMOND and U+1F538 SMALL ORANGE DIAMOND, each between blanks, in UTF-8.
constexpr std::string_view BEFORE_PLACE = " \xF0\x9F\x94\xB9 ";
constexpr std::string_view BEFORE_MESSAGE = " \xF0\x9F\x94\xB8 ";

void append_text(spdlog::memory_buf_t& out, std::string_view text) {
    out.append(text.data(), text.data() + text.size());
}

// Counts bytes from `start`, where the column's text began. Text that is already wide enough is
// kept whole: at width 4, "42" gains two blanks and "12345" none.
void pad_from(spdlog::memory_buf_t& out, std::size_t start, std::size_t width) {
    for (std::size_t written = out.size() - start; written < width; ++written) out.push_back(' ');
}

}  // namespace

char level_letter(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace:
            return 'T';
        case spdlog::level::debug:
            return 'D';
        case spdlog::level::info:
            return 'I';
        case spdlog::level::warn:
            return 'W';
        case spdlog::level::err:
        case spdlog::level::critical:
            return 'E';
        case spdlog::level::off:
        case spdlog::level::n_levels:
            break;
    }
    return '?';
}

LineParts LineFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& out) {
    using namespace std::chrono;
    const auto since_epoch = msg.time.time_since_epoch();
    const std::time_t second =
        static_cast<std::time_t>(duration_cast<seconds>(since_epoch).count());
    if (second != cached_second_) {
        const std::tm local = spdlog::details::os::localtime(second);
        char text[16];  // the 15 characters and strftime's terminating NUL
        // strftime returns the length without the NUL, here 6 + 1 + 8 = 15. On any other result
        // cached_second_ stays as it was, so the next line tries the conversion again.
        if (std::strftime(text, sizeof text, "%y%m%d %H:%M:%S", &local) == cached_text_.size()) {
            std::memcpy(cached_text_.data(), text, cached_text_.size());
            cached_second_ = second;
        }
    }
    // The remainder is the part within the second: 1234567 ms leaves 567, and 7 is printed as
    // ".007".
    const auto millis = duration_cast<milliseconds>(since_epoch).count() % 1000;

    LineParts parts;
    append_text(out, std::string_view(cached_text_.data(), cached_text_.size()));
    fmt::format_to(std::back_inserter(out), ".{:03} ", millis);
    parts.level_begin = out.size();
    out.push_back(level_letter(msg.level));
    parts.level_end = out.size();
    out.push_back(' ');

    const std::size_t thread_start = out.size();
    fmt::format_to(std::back_inserter(out), "{}", msg.thread_id);
    pad_from(out, thread_start, THREAD_ID_WIDTH);
    append_text(out, BEFORE_PLACE);

    const std::size_t place_start = out.size();
    // A string_view must not be built from a null pointer, so a message without a file name gets
    // an empty one and its place starts at the colon.
    append_text(out, msg.source.filename != nullptr ? msg.source.filename : "");
    fmt::format_to(std::back_inserter(out), ":{}", msg.source.line);
    pad_from(out, place_start, PLACE_WIDTH);
    append_text(out, BEFORE_MESSAGE);

    parts.message_begin = out.size();
    append_text(out, std::string_view(msg.payload.data(), msg.payload.size()));
    parts.message_end = out.size();
    out.push_back('\n');
    return parts;
}

}  // namespace velto_lib::log
