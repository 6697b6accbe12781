/*
 * Checks the process-wide values for device, application and App: reading one too early stops the
 * program, setting one twice stops it and keeps the first value, and the web links follow the
 * application locale. Each check runs a lambda inside EXPECT_EXIT, where stops_with() or holds()
 * turns the outcome into an exit code, 0 meaning as expected. The parent process never sets a
 * global, so every check starts from unset ones. The last test needs no child, as it only converts
 * a local record to JSON.
 */
#include "velto-engine/shell_info/shell_info.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "velto-engine/app/app.hpp"
#include "velto-engine/app/app_web_links.hpp"
#include "velto-lib/fatal/fatal.hpp"

// The globals are process-wide and set at most once, so each case runs in a child process of
// its own (a death test), which also holds under Wine, where one process runs every test.

namespace {
using namespace velto_engine::shell_info;
using velto_engine::app::app_web_links;

// Returns equal values on every call, so a stored copy can be compared with a fresh one. The
// memory size is 16 GiB in bytes (16 * 2^30), too large for 32 bits.
DeviceInfo device() {
    return {"uid-1", "desk", "XPS", "Windows", 17179869184u, 8, "en-US", "10.0.19045"};
}

DravelAppInfo app_info(AppLocale locale) {
    return {velto_lib::updater::DVVersion{{3, 1, 0, 7, 70}}, "7", "C:/Program Files/Dravel",
            locale};
}

// Ends the child: 0 when `body` stopped with exactly `text`, else 1 (printing what it got).
[[noreturn]] void stops_with(const std::function<void()>& body, std::string_view text) {
    // Only FatalError is handled, and its text must match exactly. _Exit ends the child at once,
    // without destructors or exit handlers, so nothing that runs at shutdown can alter the code
    // the parent checks.
    try {
        body();
        std::fputs("did not stop\n", stderr);
    } catch (const velto_lib::FatalError& e) {
        if (std::string_view(e.what()) == text) std::_Exit(0);
        std::fprintf(stderr, "stopped with: %s\n", e.what());
    }
    std::_Exit(1);
}

// Ends the child: 0 when `check` holds without stopping.
[[noreturn]] void holds(const std::function<bool()>& check) {
    // An exception out of `check` never reaches this exit with 0, so an unexpected stop counts as
    // a failure.
    std::_Exit(check() ? 0 : 1);
}

class SetOnceGlobals : public ::testing::Test {
  protected:
    // With the "threadsafe" style the child starts the test binary afresh and runs up to its own
    // EXPECT_EXIT, instead of continuing from a bare fork. It has to be set before the first
    // EXPECT_EXIT of a test, hence in SetUp.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(SetOnceGlobals, ReadingUnsetStopsTheProgram) {
    EXPECT_EXIT(
        stops_with([] { (void)DEVICE_INFO.get(); }, "DEVICE_INFO should be set from dravel"),
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(stops_with([] { (void)DRAVEL_APP_INFO.get(); },
                           "DRAVEL_APP_INFO should be set from dravel"),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(stops_with([] { (void)velto_engine::app::app_accessor(); },
                           "App is not initialized, call App::start() or "
                           "App::start_with_arg_in_json() first"),
                ::testing::ExitedWithCode(0), "");
    // try_app() is the way to ask without stopping: unset gives a null pointer where
    // app_accessor() above stops.
    EXPECT_EXIT(holds([] { return velto_engine::app::try_app() == nullptr; }),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(SetOnceGlobals, SettingTwiceStopsTheProgramAndKeepsTheFirst) {
    EXPECT_EXIT(stops_with(
                    [] {
                        DEVICE_INFO.set(device());
                        auto second = device();
                        // The two records differ in uid so that the message shows which one it
                        // quotes: "uid-2", the rejected one.
                        second.uid = "uid-2";
                        DEVICE_INFO.set(second);
                    },
                    "DEVICE_INFO already set: DeviceInfo { uid: \"uid-2\", name: \"desk\", "
                    "model: \"XPS\", os_type: \"Windows\", memory_size: 17179869184, active_cpu: "
                    "8, language: \"en-US\", os_version: \"10.0.19045\" }"),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(holds([] {
                    DEVICE_INFO.set(device());
                    // The stop is swallowed here so the child can go on and read the global. An
                    // empty DeviceInfo was offered second, so equality with device() proves the
                    // first value stayed.
                    try {
                        DEVICE_INFO.set(DeviceInfo{});
                    } catch (const velto_lib::FatalError&) {
                    }
                    return DEVICE_INFO.get() == device();
                }),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(stops_with(
                    [] {
                        DRAVEL_APP_INFO.set(app_info(AppLocale::en_US));
                        // Again the rejected value is the one quoted, recognisable by zh_CN; all
                        // five version numbers are printed.
                        DRAVEL_APP_INFO.set(app_info(AppLocale::zh_CN));
                    },
                    "DRAVEL_APP_INFO already set: DravelAppInfo { version: "
                    "DVVersion { vers: [3, 1, 0, 7, 70] }, build_version: \"7\", velto_app_dir: "
                    "\"C:/Program Files/Dravel\", locale: zh_CN }"),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(SetOnceGlobals, WebLinksFollowTheApplicationLocaleOnce) {
    EXPECT_EXIT(
        stops_with([] { (void)app_web_links(); }, "DRAVEL_APP_INFO should be set from dravel"),
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(holds([] {
                    DRAVEL_APP_INFO.set(app_info(AppLocale::zh_CN));
                    const auto& links = app_web_links();
                    // The base address comes from the library with no locale given, so the test
                    // fixes only the suffixes: "/cn" for zh_CN, nothing for en_US.
                    const auto site = velto_lib::url::web_links(std::nullopt).home;
                    // Comparing addresses shows that a second call returns the same object and
                    // does not build the links again.
                    return links.home == site + "/cn" && links.tutorial == site + "/cn/tutorial" &&
                           &app_web_links() == &links;
                }),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(holds([] {
                    DRAVEL_APP_INFO.set(app_info(AppLocale::en_US));
                    const auto site = velto_lib::url::web_links(std::nullopt).home;
                    return app_web_links().tutorial == site + "/tutorial";
                }),
                ::testing::ExitedWithCode(0), "");
}

TEST(DeviceInfo, WritesItsMembersInRecordOrder) {
    EXPECT_EQ(device_info_to_value(device()).dump(),
              R"({"uid":"uid-1","name":"desk","model":"XPS","os_type":"Windows",)"
              R"("memory_size":17179869184,"active_cpu":8,"language":"en-US",)"
              R"("os_version":"10.0.19045"})");
}

}  // namespace
