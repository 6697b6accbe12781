/*
 * Checks which folder is given for local application data as XDG_DATA_HOME changes, with HOME
 * fixed. The environment belongs to the whole process, so each change is made by a scope object
 * that puts the former value back.
 */
#include "velto-platform/os/known_folders.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets or unsets an environment variable for one scope.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        // Copied into a string because a later setenv may invalidate the pointer from getenv. An
        // empty `old_` means the variable was unset, which differs from set to "".
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(KnownFolders, LocalAppDataFollowsTheXdgRules) {
    struct Case {
        std::optional<std::string> xdg_data_home;
        std::string expected;
    };
    const Case cases[] = {
        {"/data/share", "/data/share"},
        {"relative/share", "/home/tester/.local/share"},  // relative values are ignored
        {"", "/home/tester/.local/share"},
        {std::nullopt, "/home/tester/.local/share"},
    };
    ScopedEnv home("HOME", "/home/tester");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xdg_data_home.value_or("(unset)"));
        // Destroyed at the end of each round, so no case sees the value of the one before.
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg_data_home);
        auto folder = velto_os::known_folders().local_app_data();
        ASSERT_TRUE(folder.has_value()) << folder.error().message;
        EXPECT_EQ(folder->string(), c.expected);
    }
}

}  // namespace
