/*
 * Writes each log message to a stdio stream as one formatted line, with ANSI colour around the
 * level letter and the message if asked to. The formatter fills a plain line and returns the
 * offsets of those two parts; the sink then splices escape codes in there, in a second buffer.
 * Both buffers are reused from line to line, which relies on the base class holding its mutex
 * around sink_it_.
 */
#include "velto-lib/log/console_sink.hpp"

#include <string_view>

namespace velto_lib::log {
namespace {

constexpr std::string_view RESET = "\x1b[0m";

std::string_view colour_of(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::err:
        case spdlog::level::critical:
            return "\x1b[1;31m";  // bold red
        case spdlog::level::warn:
            return "\x1b[33m";  // yellow
        case spdlog::level::info:
            return "\x1b[32m";  // green
        case spdlog::level::debug:
            return "\x1b[36m";  // cyan
        case spdlog::level::trace:
            return "\x1b[35m";  // magenta
        case spdlog::level::off:
        case spdlog::level::n_levels:
            break;
    }
    return RESET;
}

void append(spdlog::memory_buf_t& out, const spdlog::memory_buf_t& from, std::size_t begin,
            std::size_t end) {
    out.append(from.data() + begin, from.data() + end);
}

void append(spdlog::memory_buf_t& out, std::string_view text) {
    out.append(text.data(), text.data() + text.size());
}

}  // namespace

void ConsoleSink::sink_it_(const spdlog::details::log_msg& msg) {
    // The formatter appends, so without this the previous line would be written again.
    line_.clear();
    const LineParts parts = formatter_.format(msg, line_);
    if (!colour_) {
        std::fwrite(line_.data(), 1, line_.size(), stream_);
        return;
    }
    // One write per line, so lines of other processes sharing the console stay whole too.
    const std::string_view colour = colour_of(msg.level);
    // The five slices of line_ adjoin and cover it wholly, so the text without its escape codes
    // equals the plain line; the line feed comes after the last reset.
    coloured_.clear();
    append(coloured_, line_, 0, parts.level_begin);
    append(coloured_, colour);
    append(coloured_, line_, parts.level_begin, parts.level_end);
    append(coloured_, RESET);
    append(coloured_, line_, parts.level_end, parts.message_begin);
    append(coloured_, colour);
    append(coloured_, line_, parts.message_begin, parts.message_end);
    append(coloured_, RESET);
    append(coloured_, line_, parts.message_end, line_.size());
    std::fwrite(coloured_.data(), 1, coloured_.size(), stream_);
}

}  // namespace velto_lib::log
