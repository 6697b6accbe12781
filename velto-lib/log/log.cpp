#include "velto-lib/log/log.hpp"

#include <cstdio>
#include <mutex>

namespace velto_lib::log {

std::string_view name(Level level) {
    switch (level) {
    case Level::off: return "OFF";
    case Level::error: return "ERROR";
    case Level::warn: return "WARN";
    case Level::info: return "INFO";
    case Level::debug: return "DEBUG";
    case Level::trace: return "TRACE";
    }
    return "?";
}

namespace detail {

std::atomic<std::uint8_t> max_level{0};

// Until the rolling logger of the set-up exists, lines go nowhere (they are lost, as before the
// set-up of the real program).
void write(Level, std::string_view, const char*, int, std::string_view) {}

}  // namespace detail

void flush() { std::fflush(stderr); }

}  // namespace velto_lib::log
