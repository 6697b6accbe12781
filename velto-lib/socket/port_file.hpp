// port_file.hpp -- the port file that the local server's two ends leave in the temporary folder
// for development tools ("velto_engine.socket_server_port.dv", ".velto-backend"). Nothing in
// the system reads it, and the session token is never written there or anywhere else.
// Any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

#include "velto-lib/error/error.hpp"

namespace velto_lib::socket {

inline constexpr std::string_view PORT_FILE_NAME_ENGINE = "dv";
inline constexpr std::string_view PORT_FILE_NAME_UI = "velto-backend";

// The temporary folder joined with "velto_engine.socket_server_port" (no suffix).
[[nodiscard]] std::expected<std::filesystem::path, Error> socket_port_file();

// Creates or truncates the port file of `name` and writes `port` in decimal, without a line break.
[[nodiscard]] std::expected<void, Error> store_server_data_to_file(std::string_view name,
                                                                   std::uint16_t port);

// Removes the port file of `name`; a file that is not there is no failure.
[[nodiscard]] std::expected<void, Error> remove_server_data_file(std::string_view name);

}  // namespace velto_lib::socket
