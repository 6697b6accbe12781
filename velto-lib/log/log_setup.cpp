/*
 * Sets up the process's logging once: opens the rolling file, builds the console output and
 * attaches both to the facade at the same level. One mutex-guarded record per process holds the
 * log file's path, which doubles as the mark that set-up has begun, and the outputs, so that the
 * reset for tests can detach exactly those. init_log checks its text arguments and hands over to
 * init_logger; log_file_path is fatal until the path is set.
 */
#include "velto-lib/log/log_setup.hpp"

#include <fmt/format.h>
#include <spdlog/sinks/sink.h>

#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "velto-lib/fatal/fatal.hpp"
#include "velto-lib/log/console_sink.hpp"
#include "velto-lib/log/detail/sink_registry.hpp"
#include "velto-lib/log/rolling_file_sink.hpp"
#include "velto-lib/utils/ascii_case.hpp"
#include "velto-platform/os/console.hpp"

namespace velto_lib::log {
namespace {

constexpr std::string_view TARGET = "velto_lib::log";

struct ProcessLogger {
    std::mutex mutex;  // guards every field
    std::optional<std::filesystem::path> file_path;
    std::vector<std::shared_ptr<spdlog::sinks::sink>> outputs;  // "logfile", then "stderr"
};

ProcessLogger& process_logger() {
    static auto* instance = new ProcessLogger;  // never destroyed, like the facade's registry
    return *instance;
}

}  // namespace

std::optional<Level> parse_level(std::string_view text) {
    for (const Level level :
         {Level::off, Level::error, Level::warn, Level::info, Level::debug, Level::trace}) {
        if (utils::equals_ignore_ascii_case(text, name(level))) return level;
    }
    return std::nullopt;
}

std::expected<void, Error> init_log(std::string_view level_text,
                                    const std::filesystem::path& log_dir, std::string_view name) {
    // With an error code is_directory does not throw; a folder that is missing or cannot be
    // examined yields false and is fatal as well.
    std::error_code ec;
    if (!std::filesystem::is_directory(log_dir, ec)) fatal("log_dir must be a dir");
    const std::optional<Level> level = parse_level(level_text);
    if (!level)
        fatal(fmt::format(
            "invalid log level `{}`, expected one of OFF, ERROR, WARN, INFO, DEBUG, TRACE",
            level_text));
    return init_logger(LogConfig{*level, log_dir, std::string(name)});
}

std::expected<void, Error> init_logger(const LogConfig& config) {
    ProcessLogger& p = process_logger();
    bool already = false;
    {
        // Test and claim happen under one lock, so of two concurrent calls only one finds the path
        // unset. The lock is released before fatal, so whatever runs there can still take this
        // non-recursive mutex.
        const std::lock_guard lock(p.mutex);
        already = p.file_path.has_value();
        if (!already) p.file_path = config.log_dir / (config.name + ".log");
    }
    if (already) fatal("the log can ONLY be inited once!");

    auto logfile = RollingFileSink::open(config.log_dir, config.name);
    if (!logfile) return std::unexpected(std::move(logfile.error()));
    auto console = std::make_shared<ConsoleSink>(stderr, velto_os::enable_stderr_colour());
    {
        const std::lock_guard lock(p.mutex);
        p.outputs = {*logfile, console};
    }
    detail::attach_sink(*logfile, config.level);
    detail::attach_sink(console, config.level);

    // These lines pass the usual level check: at Level::warn the outputs get "-" and "--", but not
    // the DONE line, which is an info line.
    VLOG_ERROR(TARGET, "-");
    VLOG_WARN(TARGET, "--");
    VLOG_INFO(TARGET, "---");
    VLOG_DEBUG(TARGET, "----");
    VLOG_TRACE(TARGET, "-----");
    VLOG_INFO(TARGET, "---------------- Logger init DONE ----------------");
    return {};
}

std::filesystem::path log_file_path() {
    ProcessLogger& p = process_logger();
    std::optional<std::filesystem::path> path;
    {
        const std::lock_guard lock(p.mutex);
        path = p.file_path;
    }
    if (!path) fatal("the log must be inited before");
    return *path;
}

namespace detail {

void reset_for_tests() {
    ProcessLogger& p = process_logger();
    const std::lock_guard lock(p.mutex);
    // Detaching comes first because it needs the pointers that clear drops. Resetting the path
    // then lets init_logger pass its once-only check again.
    for (const auto& output : p.outputs) detach_sink(output.get());
    p.outputs.clear();
    p.file_path.reset();
}

}  // namespace detail

}  // namespace velto_lib::log
