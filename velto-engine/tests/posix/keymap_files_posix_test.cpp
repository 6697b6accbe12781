// The POSIX side of the keymap files: an environment value that is no valid Unicode.
#include <gtest/gtest.h>

#include <string>

#include "velto-engine/config/config_paths.hpp"
#include "velto-engine/tests/scoped_env.hpp"

namespace velto_engine::config {
namespace {

TEST(ConfigDirPosix, AValueThatIsNoValidUnicodeCountsAsUnset) {
    test::ScopedEnv env("DRAVEL_CONFIG_DIR", std::string("/tmp/dravel-\xff"));
    EXPECT_FALSE(process_config_dir_inputs().env_config_dir().has_value());
}

}  // namespace
}  // namespace velto_engine::config
