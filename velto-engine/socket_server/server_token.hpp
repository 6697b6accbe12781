// server_token.hpp -- the per-process secret that every client of the local server must present
// (it reaches only the UI program, through its environment), and the port the server is bound
// to. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velto_engine::socket_server {

inline constexpr std::size_t TOKEN_LENGTH = 21;

// A copy of the token: 21 characters of "_-0-9a-zA-Z", made once per process on first use from
// the operating system's secure generator. Never logged, never written to a file. Stops the
// program when the system has no randomness to give.
[[nodiscard]] std::string server_token();

// Whether `given` is the token, compared byte for byte in time that does not depend on where
// the texts differ.
[[nodiscard]] bool token_matches(std::string_view given);

// 0 until the server has bound, then its port (stored before the server reports ready).
[[nodiscard]] std::uint16_t server_port();
void set_server_port(std::uint16_t port);

}  // namespace velto_engine::socket_server
