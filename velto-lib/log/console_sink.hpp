// console_sink.hpp -- the standard-error output: the log line format, with the level letter and
// the message coloured by level when the stream is a console. Any thread (spdlog's sink lock).
#pragma once

#include <spdlog/sinks/base_sink.h>

#include <cstdio>
#include <mutex>

#include "velto-lib/log/line_format.hpp"

namespace velto_lib::log {

class ConsoleSink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    ConsoleSink(std::FILE* stream, bool colour) : stream_(stream), colour_(colour) {}

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override { std::fflush(stream_); }

  private:
    std::FILE* stream_;
    bool colour_;
    LineFormatter formatter_;
    spdlog::memory_buf_t line_;
    spdlog::memory_buf_t coloured_;
};

}  // namespace velto_lib::log
