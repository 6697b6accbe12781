// posix_final_path.cpp -- realpath() through std::filesystem::canonical.
#include <system_error>

#include "velto-platform/os/final_path.hpp"

namespace velto_os {

// canonical resolves links and dot segments and needs the whole path to exist, so a missing file
// gives nullopt, not an exception.
std::optional<std::filesystem::path> final_path(const std::filesystem::path& path) {
    std::error_code error;
    auto resolved = std::filesystem::canonical(path, error);
    if (error) return std::nullopt;
    return resolved;
}

}  // namespace velto_os
