// The shell's own work for the engine's function calls: start at login through the registry, and
// the fallback key-set tap on the simulated desktop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "action_sim_support.hpp"
#include "dravel-next/shell/start_at_login.hpp"
#include "dravel-next/shell/velto_events_handler.hpp"
#include "velto-lib/key/virtual_key.hpp"
#include "velto-lib/log/capture_logs.hpp"

namespace dravel_next::shell {
namespace {

namespace fs = std::filesystem;
using velto_lib::key::VirtualKey;
using velto_os::KeyStroke;
using velto_os::RegistryHive;

// Each test gets a simulated registry that already has the Run key, and a temporary folder named
// after the test, so tests running side by side do not delete each other's files.
struct StartAtLogin : ::testing::Test {
    void SetUp() override {
        appdata = fs::temp_directory_path() /
                  ("dravel-appdata-" +
                   std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        startup = appdata / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Startup";
        fs::create_directories(startup);
        registry.add_key(RegistryHive::current_user, RUN_KEY);
    }
    void TearDown() override { fs::remove_all(appdata); }
    // An absent value becomes nullopt, which lets a test tell "removed" from "empty". A value of
    // another type than string would throw here.
    std::optional<std::string> run_value() {
        auto value = registry.get(RegistryHive::current_user, RUN_KEY, RUN_VALUE);
        if (!value) return std::nullopt;
        return std::get<std::string>(*value);
    }
    velto_os::SimRegistry registry;
    fs::path appdata;
    fs::path startup;
    const fs::path exe = fs::path("C:/Program Files/Dravel/dravel-next.exe");
};

TEST_F(StartAtLogin, OnWritesTheQuotedPathOffRemovesItAndTheLegacyShortcutOnly) {
    velto_lib::log::CaptureLogs logs;
    set_start_at_login(true, registry, exe, appdata);
    set_start_at_login(true, registry, exe, appdata);  // written again, no error
    // The path contains a space, so without the quotes Windows could take "C:/Program" as the
    // command.
    EXPECT_EQ(run_value(), "\"C:/Program Files/Dravel/dravel-next.exe\"");

    // Two shortcuts are planted so the test can tell removal of the app's own one from emptying
    // the whole folder.
    std::ofstream(startup / "Dravel.lnk") << "x";
    std::ofstream(startup / "Other.lnk") << "x";
    set_start_at_login(false, registry, exe, appdata);
    EXPECT_EQ(run_value(), std::nullopt);
    EXPECT_FALSE(fs::exists(startup / "Dravel.lnk"));
    EXPECT_TRUE(fs::exists(startup / "Other.lnk"));

    // Nothing left to remove: debug lines only.
    set_start_at_login(false, registry, exe, std::nullopt);
    // Switching off twice is normal use, so the missing value may be logged but not at error
    // level.
    for (const auto& line : logs.lines()) {
        EXPECT_NE(line.level, velto_lib::log::Level::error) << line.message;
    }
    EXPECT_THAT(
        logs.messages("dravel_next::startup"),
        ::testing::Contains(::testing::StartsWith("remove app from startup -> Dravel, Err(")));
}

TEST_F(StartAtLogin, ARunKeyThatCannotBeOpenedIsLoggedOnce) {
    // Unlike a missing value, a missing key counts as a real error, and ElementsAre demands
    // exactly one line for it.
    velto_os::SimRegistry empty;  // no Run key: the deletion cannot open it
    velto_lib::log::CaptureLogs logs;
    set_start_at_login(false, empty, exe, std::nullopt);
    EXPECT_THAT(
        logs.messages("dravel_next::velto_events_handler"),
        ::testing::ElementsAre(::testing::StartsWith("SettingsSetStartAtLogin got error -> ")));
}

TEST(FallbackKeysetTap, ModifiersHeldByTheUserStayDown) {
    testing::ActionSim sim;
    const auto vk = [](VirtualKey key) { return *velto_lib::key::key_to_vk(key); };
    const velto_lib::key::KeySet keyset{VirtualKey::ANSI_A,
                                        {VirtualKey::Shift, VirtualKey::Control}};
    // The second argument names the modifiers the user is holding, here Control.
    fallback_keyset_tap(keyset, {VirtualKey::Control});
    // Both modifiers are pressed before A, but only Shift is released after it. A release of
    // Control would end the user's own hold while the finger is still on the key.
    EXPECT_THAT(sim.take_keys(), ::testing::ElementsAre(KeyStroke{vk(VirtualKey::Shift), false},
                                                        KeyStroke{vk(VirtualKey::Control), false},
                                                        KeyStroke{vk(VirtualKey::ANSI_A), false},
                                                        KeyStroke{vk(VirtualKey::ANSI_A), true},
                                                        KeyStroke{vk(VirtualKey::Shift), true}));
}

}  // namespace
}  // namespace dravel_next::shell
