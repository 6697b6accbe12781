/*
 * Leaves the choice of editor to xdg-open, which gets the path as its single argument.
 */
#include "velto-platform/os/file_association.hpp"
#include "velto-platform/os/processes.hpp"

namespace velto_os {

std::expected<void, OsError> open_file_for_editing(const std::filesystem::path& path) {
    return processes().spawn_detached("xdg-open", {path.string()});
}

}  // namespace velto_os
