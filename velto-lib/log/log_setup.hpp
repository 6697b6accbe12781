// log_setup.hpp -- the one-time set-up of a program's logging: the rolling log file in a folder
// and a copy of every line on standard error, behind one level threshold. Run once, on the thread
// that starts the program, before other threads log; `log_file_path` then from any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "velto-lib/error/error.hpp"
#include "velto-lib/log/log.hpp"

namespace velto_lib::log {

struct LogConfig {
    Level level = Level::info;
    std::filesystem::path log_dir;  // an existing folder
    std::string name;               // the stem of the log file names
};

// "OFF", "ERROR", "WARN", "INFO", "DEBUG" or "TRACE" in any ASCII letter case.
[[nodiscard]] std::optional<Level> parse_level(std::string_view text);

// The programs' entry: checks the folder ("log_dir must be a dir") and the level text, both
// fatal, then runs `init_logger`.
[[nodiscard]] std::expected<void, Error> init_log(std::string_view level_text,
                                                  const std::filesystem::path& log_dir,
                                                  std::string_view name);

// Sets logging up and logs one line per enabled level, then the DONE line. A second set-up in
// one process is fatal. Nothing but this installs the process's outputs, so the only error is a
// log file that cannot be opened; then nothing is installed.
[[nodiscard]] std::expected<void, Error> init_logger(const LogConfig& config);

// The current log file; fatal before the set-up.
[[nodiscard]] std::filesystem::path log_file_path();

namespace detail {
// Tests only: undoes the set-up so the next test can run it again.
void reset_for_tests();
}  // namespace detail

}  // namespace velto_lib::log
