// single_instance.hpp -- one running instance per machine: a named claim held for the life of the
// process (Windows: the named mutex "Global\<name>"; natively an exclusive lock on "<name>.lock"
// in the temporary folder, which children never inherit). Any thread; claimed once by main.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "velto-platform/os/os_error.hpp"

namespace velto_os {

enum class InstanceClaim : std::uint8_t { first, already_running };

// Claims `name`; the claim stays until the process ends or `release_single_instance`. The error
// when the claim object cannot be created at all.
[[nodiscard]] std::expected<InstanceClaim, OsError> claim_single_instance(std::string_view name);

// Gives the process's claim up before the process ends (the restart for elevation, whose copy
// must be able to claim the name). Nothing when none is held.
void release_single_instance();

}  // namespace velto_os
