/*
 * Defines the shared flag, constant-initialised to false before any dynamic initialisation.
 */
#include "velto-engine/settings/sequence_trace_flag.hpp"

namespace velto_engine::settings {

std::atomic<bool> SEQUENCE_TRACE_SHOW_MENU{false};

}  // namespace velto_engine::settings
