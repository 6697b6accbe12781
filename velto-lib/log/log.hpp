// log.hpp -- the logging facade: levels, per-line targets (the writing code's namespace) and the
// source location. Any thread, before and after the one-time set-up (lines before it are lost).
#pragma once

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <string_view>

namespace velto_lib::log {

enum class Level : std::uint8_t { off = 0, error = 1, warn = 2, info = 3, debug = 4, trace = 5 };

[[nodiscard]] std::string_view name(Level level);

namespace detail {
// The facade's maximum level; `off` until a logger is installed.
extern std::atomic<std::uint8_t> max_level;
void write(Level level, std::string_view target, const char* file, int line,
           std::string_view message);
}  // namespace detail

[[nodiscard]] inline bool enabled(Level level) {
    return static_cast<std::uint8_t>(level) <= detail::max_level.load(std::memory_order_relaxed) &&
           level != Level::off;
}

// Writes out whatever the installed outputs still buffer.
void flush();

// A source file as log lines and panic reports name it: relative to the repository root.
[[nodiscard]] const char* source_path(const char* file) noexcept;

}  // namespace velto_lib::log

#define VLOG_AT(level, target, ...)                                            \
    do {                                                                       \
        if (::velto_lib::log::enabled(level))                                  \
            ::velto_lib::log::detail::write(level, target, __FILE__, __LINE__, \
                                            ::fmt::format(__VA_ARGS__));       \
    } while (0)

#define VLOG_ERROR(target, ...) VLOG_AT(::velto_lib::log::Level::error, target, __VA_ARGS__)
#define VLOG_WARN(target, ...) VLOG_AT(::velto_lib::log::Level::warn, target, __VA_ARGS__)
#define VLOG_INFO(target, ...) VLOG_AT(::velto_lib::log::Level::info, target, __VA_ARGS__)
#define VLOG_DEBUG(target, ...) VLOG_AT(::velto_lib::log::Level::debug, target, __VA_ARGS__)
#define VLOG_TRACE(target, ...) VLOG_AT(::velto_lib::log::Level::trace, target, __VA_ARGS__)
