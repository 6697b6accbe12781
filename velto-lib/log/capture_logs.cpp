/*
 * Keeps copies of log messages in memory for as long as a CaptureLogs object lives. Its
 * constructor attaches a sink with the given level, spdlog then hands messages to that sink, and
 * the destructor detaches it. Logging threads and readers share one list of lines under the sink's
 * mutex, and readers get copies of it.
 */
#include "velto-lib/log/capture_logs.hpp"

#include <spdlog/sinks/base_sink.h>

#include <mutex>
#include <ostream>

#include "velto-lib/log/detail/sink_registry.hpp"

namespace velto_lib::log {
namespace detail {

class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    std::vector<CapturedLine> lines() {
        // Called directly and not through spdlog's log(), so it must take the mutex itself;
        // returning a copy lets the caller read while logging goes on.
        const std::lock_guard lock(mutex_);
        return lines_;
    }
    void clear() {
        const std::lock_guard lock(mutex_);
        lines_.clear();
    }

  protected:
    // base_sink already holds mutex_ when it calls this. Locking it again here would deadlock, as
    // std::mutex is not recursive.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        // The message's name and payload are views valid only during this call, so they are copied
        // into strings. A message logged without a source location has a null file name, stored as
        // an empty text.
        lines_.push_back(
            {level_of(msg.level), std::string(msg.logger_name.data(), msg.logger_name.size()),
             std::string(msg.payload.data(), msg.payload.size()),
             msg.source.filename != nullptr ? msg.source.filename : "", msg.source.line});
    }
    // Lines go straight into the list, so there is nothing to flush.
    void flush_() override {}

  private:
    // Critical has no level of its own here and counts as error. The last two enumerators are not
    // levels of real messages and fall through to off.
    static Level level_of(spdlog::level::level_enum level) {
        switch (level) {
            case spdlog::level::err:
            case spdlog::level::critical:
                return Level::error;
            case spdlog::level::warn:
                return Level::warn;
            case spdlog::level::info:
                return Level::info;
            case spdlog::level::debug:
                return Level::debug;
            case spdlog::level::trace:
                return Level::trace;
            case spdlog::level::off:
            case spdlog::level::n_levels:
                break;
        }
        return Level::off;
    }

    std::vector<CapturedLine> lines_;  // guarded by the sink's mutex_
};

}  // namespace detail

std::ostream& operator<<(std::ostream& os, const CapturedLine& line) {
    return os << name(line.level) << ' ' << line.target << " (" << line.file << ':' << line.line
              << "): " << line.message;
}

CaptureLogs::CaptureLogs(Level level) : sink_(std::make_shared<detail::CaptureSink>()) {
    detail::attach_sink(sink_, level);
}

// The sink is still alive during this call, because sink_ is released only after the destructor's
// body has run.
CaptureLogs::~CaptureLogs() {
    detail::detach_sink(sink_.get());
}

std::vector<CapturedLine> CaptureLogs::lines() const {
    return sink_->lines();
}

std::vector<std::string> CaptureLogs::messages() const {
    std::vector<std::string> out;
    // Moving the texts out is fine because lines() returned a copy; the sink keeps its own.
    for (CapturedLine& line : sink_->lines()) out.push_back(std::move(line.message));
    return out;
}

std::vector<std::string> CaptureLogs::messages(std::string_view target) const {
    std::vector<std::string> out;
    for (CapturedLine& line : sink_->lines()) {
        // The target is the name of the spdlog logger and must match in full.
        if (line.target == target) out.push_back(std::move(line.message));
    }
    return out;
}

// Drops what was captured so far; the sink stays attached and goes on collecting.
void CaptureLogs::clear() {
    sink_->clear();
}

}  // namespace velto_lib::log
