// final_path.hpp -- the file a path finally names once every symbolic link on the way is
// followed, so that a keymap kept elsewhere (a dotfiles folder) is watched where it lives.
// Any thread.
#pragma once

#include <filesystem>
#include <optional>

namespace velto_os {

// The absolute path of the file `path` names, links followed; none when it cannot be opened.
[[nodiscard]] std::optional<std::filesystem::path> final_path(const std::filesystem::path& path);

}  // namespace velto_os
