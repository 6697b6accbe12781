/*
 * Defines the process-wide atomic switch, which is false at program start.
 */
#include "velto-engine/structs/sequence_trace_flag.hpp"

namespace velto_engine::structs {

std::atomic<bool> SEQUENCE_TRACE_SHOW_MENU{false};

}  // namespace velto_engine::structs
