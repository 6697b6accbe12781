#include "velto-lib/log/log.hpp"

#include <spdlog/details/log_msg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "velto-lib/log/detail/sink_registry.hpp"

namespace velto_lib::log {

std::string_view name(Level level) {
    switch (level) {
        case Level::off:
            return "OFF";
        case Level::error:
            return "ERROR";
        case Level::warn:
            return "WARN";
        case Level::info:
            return "INFO";
        case Level::debug:
            return "DEBUG";
        case Level::trace:
            return "TRACE";
    }
    return "?";
}

namespace {

spdlog::level::level_enum spdlog_level(Level level) {
    switch (level) {
        case Level::off:
            return spdlog::level::off;
        case Level::error:
            return spdlog::level::err;
        case Level::warn:
            return spdlog::level::warn;
        case Level::info:
            return spdlog::level::info;
        case Level::debug:
            return spdlog::level::debug;
        case Level::trace:
            return spdlog::level::trace;
    }
    return spdlog::level::off;
}

struct Attached {
    std::shared_ptr<spdlog::sinks::sink> sink;
    Level level;
};

struct Registry {
    std::shared_mutex mutex;  // shared while writing a line, exclusive while attaching
    std::vector<Attached> sinks;
};

Registry& registry() {
    // Never destroyed: threads may still log while static objects are torn down at exit.
    static auto* instance = new Registry;
    return *instance;
}

void update_max_level(const std::vector<Attached>& sinks) {
    std::uint8_t most = 0;
    for (const Attached& a : sinks) most = std::max(most, static_cast<std::uint8_t>(a.level));
    detail::max_level.store(most, std::memory_order_relaxed);
}

// This file's own path tells where the repository root ends in every __FILE__ of the build.
constexpr std::string_view THIS_FILE = __FILE__;
constexpr std::string_view THIS_FILE_IN_ROOT = "velto-lib/log/log.cpp";
constexpr std::string_view ROOT_PREFIX =
    THIS_FILE.ends_with(THIS_FILE_IN_ROOT)
        ? THIS_FILE.substr(0, THIS_FILE.size() - THIS_FILE_IN_ROOT.size())
        : std::string_view();

}  // namespace

const char* source_path(const char* file) noexcept {
    if (file == nullptr) return "";
    if (!ROOT_PREFIX.empty() && std::strncmp(file, ROOT_PREFIX.data(), ROOT_PREFIX.size()) == 0)
        return file + ROOT_PREFIX.size();
    // A path relative to a build folder inside the repository ("../../velto-lib/..."): a build
    // can hold both forms, as a source compiled in a batch is named by its absolute path and one
    // compiled alone by the path the compiler was given.
    if (file[0] != '/') {
        while (std::strncmp(file, "../", 3) == 0 || std::strncmp(file, "./", 2) == 0)
            file += file[1] == '/' ? 2 : 3;
    }
    return file;
}

namespace detail {

std::atomic<std::uint8_t> max_level{0};

void write(Level level, std::string_view target, const char* file, int line,
           std::string_view message) {
    const spdlog::details::log_msg msg(spdlog::source_loc{source_path(file), line, ""}, target,
                                       spdlog_level(level), message);
    Registry& r = registry();
    const std::shared_lock lock(r.mutex);
    for (const Attached& a : r.sinks) {
        if (static_cast<std::uint8_t>(level) <= static_cast<std::uint8_t>(a.level))
            a.sink->log(msg);
    }
}

void attach_sink(std::shared_ptr<spdlog::sinks::sink> sink, Level level) {
    Registry& r = registry();
    const std::unique_lock lock(r.mutex);
    r.sinks.push_back({std::move(sink), level});
    update_max_level(r.sinks);
}

void detach_sink(const spdlog::sinks::sink* sink) {
    Registry& r = registry();
    const std::unique_lock lock(r.mutex);
    std::erase_if(r.sinks, [sink](const Attached& a) { return a.sink.get() == sink; });
    update_max_level(r.sinks);
}

}  // namespace detail

void flush() {
    {
        Registry& r = registry();
        const std::shared_lock lock(r.mutex);
        for (const Attached& a : r.sinks) a.sink->flush();
    }
    std::fflush(stderr);
}

}  // namespace velto_lib::log
