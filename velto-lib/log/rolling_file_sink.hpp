// rolling_file_sink.hpp -- the log file output: lines appended to "{name}.log" in a folder, rolled
// once the file has grown beyond 1 MiB into "{name}.0.log" (the newest) to "{name}.9.log".
// Any thread: spdlog's sink lock serialises the lines.
#pragma once

#include <spdlog/sinks/base_sink.h>

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "velto-lib/error/error.hpp"
#include "velto-lib/log/line_format.hpp"

namespace velto_lib::log {

class RollingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    static constexpr std::uintmax_t ROLL_ABOVE_BYTES = 1048576;
    static constexpr int ARCHIVES = 10;

    // Opens (or creates) the current file in append mode.
    [[nodiscard]] static std::expected<std::shared_ptr<RollingFileSink>, Error> open(
        const std::filesystem::path& folder, const std::string& name);

    ~RollingFileSink() override;
    RollingFileSink(const RollingFileSink&) = delete;
    RollingFileSink& operator=(const RollingFileSink&) = delete;

    [[nodiscard]] const std::filesystem::path& current_path() const { return current_; }
    [[nodiscard]] std::filesystem::path archive_path(int index) const;

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

  private:
    RollingFileSink(std::filesystem::path folder, std::string name, std::FILE* file,
                    std::uintmax_t size);
    void roll();

    std::filesystem::path folder_;
    std::string name_;
    std::filesystem::path current_;
    std::FILE* file_;  // null only when reopening after a roll failed
    std::uintmax_t size_;
    // After a roll that failed (an archive held open elsewhere), wait for another full file
    // before trying again rather than retrying on every line.
    std::uintmax_t roll_above_ = ROLL_ABOVE_BYTES;
    LineFormatter formatter_;
    spdlog::memory_buf_t line_;
};

}  // namespace velto_lib::log
