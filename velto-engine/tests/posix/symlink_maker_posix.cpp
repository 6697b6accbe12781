#include <system_error>

#include "velto-engine/tests/symlink_maker.hpp"

namespace velto_engine::test {

bool make_symlink(const std::filesystem::path& link, const std::filesystem::path& target) {
    // Made beside the link and renamed over it, as dotfile managers retarget a link.
    const auto temp = link.parent_path() / (link.filename().string() + ".link-tmp");
    std::error_code error;
    std::filesystem::remove(temp, error);
    std::filesystem::create_symlink(target, temp, error);
    if (error) return false;
    std::filesystem::rename(temp, link, error);
    return !error;
}

}  // namespace velto_engine::test
