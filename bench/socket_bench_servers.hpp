// socket_bench_servers.hpp -- the servers socket_server_bench measures, each started on first use
// and kept for the whole run: the engine's local server over one small route, and a bare Beast
// WebSocket echo server, on one thread or on as many as the engine's server runtime has.
#pragma once

#include <cstdint>

namespace socket_bench {

std::uint16_t engine_server_port();
std::uint16_t echo_server_port();
std::uint16_t pooled_echo_server_port();

}  // namespace socket_bench
