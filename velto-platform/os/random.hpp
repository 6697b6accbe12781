// random.hpp -- bytes from the operating system's cryptographically secure generator
// (getrandom on Linux, BCryptGenRandom with the system-preferred generator on Windows).
// Any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>

#include "velto-platform/os/os_error.hpp"

namespace velto_os {

// Fills all of `out`, or fails without a partial result being of any use.
[[nodiscard]] std::expected<void, OsError> fill_secure_random(std::span<std::byte> out);

// `bytes` secure random bytes as lower-case hexadecimal digits (for names nobody can guess).
[[nodiscard]] std::expected<std::string, OsError> random_hex(std::size_t bytes);

}  // namespace velto_os
