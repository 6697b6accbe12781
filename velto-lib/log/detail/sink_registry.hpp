// sink_registry.hpp -- the outputs that the facade writes every line to, each with its own level.
// Only the logging set-up and the test capture attach outputs. Any thread.
#pragma once

#include <spdlog/sinks/sink.h>

#include <memory>

#include "velto-lib/log/log.hpp"

namespace velto_lib::log::detail {

// The facade's maximum level follows the most verbose attached output.
void attach_sink(std::shared_ptr<spdlog::sinks::sink> sink, Level level);
void detach_sink(const spdlog::sinks::sink* sink);

}  // namespace velto_lib::log::detail
