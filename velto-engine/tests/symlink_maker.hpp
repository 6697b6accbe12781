// symlink_maker.hpp -- a symbolic link for tests of links to keymaps kept elsewhere.
#pragma once

#include <filesystem>

namespace velto_engine::test {

// Makes (or replaces) `link` as a symbolic link to the file `target`; false when the system
// cannot.
[[nodiscard]] bool make_symlink(const std::filesystem::path& link,
                                const std::filesystem::path& target);

}  // namespace velto_engine::test
