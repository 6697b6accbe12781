// The engine's updater behind the shell: the function calls of the update window and the check
// at start reach a stand-in site on 127.0.0.1, and an installation goes the whole road.
#include "dravel-next/updater/engine_updater.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "dravel-next/shell/velto_events_handler.hpp"
#include "dravel-next/startup/shell_runtime.hpp"
#include "test-support/scratch_folder.hpp"
#include "velto-engine/app/update_check_state.hpp"
#include "velto-engine/event_emitter/event_emitter.hpp"
#include "velto-engine/shell_info/shell_info.hpp"
#include "velto-engine/tests/update_site.hpp"
#include "velto-lib/log/capture_logs.hpp"
#include "velto-lib/tests/async/async_test_support.hpp"
#include "velto-platform/os/installer_handover.hpp"
#include "velto-platform/os/sha256.hpp"

namespace dravel_next::updater {
namespace {

namespace ev = velto_engine::event_emitter;
using velto_engine::updater::testing::Answer;
using velto_engine::updater::testing::RecordingEngine;
using velto_engine::updater::testing::UpdateSite;
using velto_lib::json::Json;
using velto_lib::log::CaptureLogs;
using velto_lib::log::Level;
using namespace std::chrono_literals;

// Used twice: as the name of the spawned task and as the log target under which the handler's
// messages are looked up.
constexpr std::string_view HANDLER = "dravel_next::velto_events_handler";

// Wraps the data as the site does: a result code of 0 beside a "content" object that holds it
// under "data".
std::string site_answer(const Json& data) {
    return Json{{"resultCode", 0}, {"content", {{"data", data}}}}.dump();
}

struct ShellUpdater : ::testing::Test {
    // The program sets the application's information before it builds the updater.
    static void SetUpTestSuite() {
        // The record is shared by the whole process, so it is set only if no earlier suite has
        // done so.
        if (!velto_engine::shell_info::DRAVEL_APP_INFO.try_get())
            velto_engine::shell_info::DRAVEL_APP_INFO.set(
                velto_engine::shell_info::DravelAppInfo{});
    }
    // Starts from the program's own context, checks its address and signer, and then turns it to
    // the local site, the recording engine and a scratch folder. What is not replaced here stays
    // as the program has it.
    ShellUpdater() {
        // The last check's result outlives a test, so it is reset here and again in the
        // destructor.
        velto_engine::app::set_update_check_result(Json::object());
        auto context = program_updater_context();
        EXPECT_EQ(context.check_url, "https://dravel.app/api/check-update-v2");
        EXPECT_EQ(context.trusted_signers, std::vector<std::string>{"Dravel Software Ltd"});
        context.check_url = site.url("/api/check-update-v2");
        context.running_version = *velto_lib::updater::parse_version("3.1.1");
        context.settings = settings;
        context.engine = engine;
        context.download_dir = folder.path() / "dravel-update";
        // Derived from the scratch folder's name, which keeps this test's installer folders apart
        // from others.
        context.protected_folder_prefix = folder.path().filename().string() + "-installer-";
        // The pauses of the shutdown are set to zero, so an installation runs through without
        // waiting.
        context.ui_exit_wait = context.server_stop_wait = context.exit_wait = 0ms;
        set_updater(make_engine_updater(std::move(context)));
        // Started after the updater is in place. The receiver is taken from the bus within the
        // constructor, so it exists before a test emits its first call.
        startup::shell_runtime().spawn(
            std::string(HANDLER),
            shell::handle_call_fn(ev::take_receiver(bus, ev::EventKind::CallFn)));
    }
    ~ShellUpdater() override { velto_engine::app::set_update_check_result(Json::object()); }

    // Returns once the event is on the bus; the call itself runs on the shell's runtime. Tests
    // therefore wait for its effect with await_call or, for log lines, with a loop of their own.
    void call(ev::CallFnName name, std::vector<Json> params = {}) {
        ev::emit(bus, ev::Event{ev::CallFnData{name, std::move(params)}, ev::EventKind::CallFn});
    }
    // Waits (at most 20 s) until the engine was asked for something starting with `prefix`.
    std::vector<std::string> await_call(std::string_view prefix) {
        for (int i = 0; i < 2000 && engine->calls(prefix).empty(); ++i)
            std::this_thread::sleep_for(10ms);
        // After a timeout this is an empty list, so callers check the size before they use an
        // entry.
        return engine->calls(prefix);
    }
    // Makes the site offer version 3.2.0, newer than the running 3.1.1 set in the constructor. The
    // package address points back to the same site, but its content has to be registered
    // separately under `path`.
    void offer(const std::string& path, const std::string& sha256) {
        site.answer("/api/check-update-v2",
                    {.body = site_answer({{"version", "3.2.0"},
                                          {"sha256_hash", sha256},
                                          {"update_package", {{"url", site.url(path)}}}})});
    }

    UpdateSite site;
    // Shared with the updater's context, so the test can read the calls the updater made.
    std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>();
    std::shared_ptr<velto_engine::settings::LiveSettings> settings =
        velto_engine::settings::make_live_settings({});
    dravel_test::ScratchFolder folder{"dravel-shell-updater"};
    ev::EventEmitter bus;
};

TEST_F(ShellUpdater, TheWindowsCallsAndTheCheckAtStartAskTheSite) {
    // The hash "ab" matches no file, which does no harm as this test downloads nothing.
    offer("/dl/setup.exe", "ab");
    call(ev::CallFnName::CheckForUpdates);
    const auto results = await_call("push /vlf/updater/check-result");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_THAT(results[0], ::testing::HasSubstr(R"("check_mode":"All")"));

    CaptureLogs logs(Level::debug);
    // Replaces the offer, so the next check fails on its status. The failure has to show up twice:
    // as a push to the window and in the handler's log.
    site.answer("/api/check-update-v2", Answer{.status = 503, .body = "busy"});
    call(ev::CallFnName::CheckForAvailableUpdates);
    EXPECT_EQ(await_call("push /vlf/updater/error").size(), 1u);
    // The handler logs the call first and its error once the call has ended: wait for the error.
    const std::string error =
        "CheckForAvailableUpdates error -> update check failed with status: 503 Service "
        "Unavailable";
    const auto logged = [&] { return std::ranges::count(logs.messages(HANDLER), error) > 0; };
    for (int i = 0; i < 2000 && !logged(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_THAT(logs.messages(HANDLER), ::testing::Contains(error));

    // Puts the offer back for the third check, the one at start.
    offer("/dl/setup.exe", "ab");
    velto_lib::async::test_support::run(
        startup::shell_runtime(),
        [](std::shared_ptr<velto_engine::settings::LiveSettings> live)
            -> velto_lib::async::Task<void> {
            auto guard = co_await live->write();
            guard->general.is_auto_check_updates = true;
        }(settings));
    // Run to its end on this thread's call, so unlike the calls over the bus it needs no waiting
    // afterwards.
    velto_lib::async::test_support::run(startup::shell_runtime(), updater().auto_check());
    EXPECT_THAT(engine->calls("activate VersionUpdates {\"release_notes_url\""),
                ::testing::SizeIs(1));
    // The complete list of requests, in order. The window's plain check and the check at start
    // both ask with available_only=false, the other one with true, and the failed check was not
    // repeated.
    EXPECT_EQ(site.targets(),
              (std::vector<std::string>{
                  "/api/check-update-v2?os=win&edition=stable&available_only=false",
                  "/api/check-update-v2?os=win&edition=stable&available_only=true",
                  "/api/check-update-v2?os=win&edition=stable&available_only=false"}));
}

#if !defined(_WIN32)
// Natively the signer is the stand-in's (by the file's bytes) and the hand-over is recorded.
TEST_F(ShellUpdater, AnInstallationOfTheOfferHandsOverAndEndsTheEngine) {
    // 300 KiB of one letter serve as the installer. The signer is registered for exactly these
    // bytes, so the same string must be hashed and served below.
    const std::string bytes(300 * 1024, 'D');
    velto_os::sim::set_program_signer(bytes, "Dravel Software Ltd");
    auto hasher = velto_os::Sha256::create();
    (void)hasher->update(bytes);
    // The offer carries the true SHA-256 of the served bytes in lower-case hex, which the
    // installation needs here in order to go through.
    offer("/dl/setup.exe", velto_os::lower_hex(*hasher->finish()));
    site.answer("/dl/setup.exe", {.body = bytes});
    call(ev::CallFnName::CheckForUpdates);
    const auto results = await_call("push /vlf/updater/check-result");
    ASSERT_EQ(results.size(), 1u);
    // The recorded push is the address followed by the JSON text, so parsing starts at the first
    // brace. The record handed to InstallUpdate is thus the one the window would have received.
    const Json record = Json::parse(results[0].substr(results[0].find('{')))["update_info"];

    // The recorded starts are kept for the whole process, so the test compares with the count from
    // before instead of expecting one.
    const auto starts_before = velto_os::sim::hidden_starts().size();
    call(ev::CallFnName::InstallUpdate, {record});
    // Calls are matched by their beginning, so "ui_exit" does not end this wait early; "exit" is
    // the last of the four steps checked below.
    await_call("exit");
    const auto calls = engine->calls();
    // The last four calls are compared, as the pushes of the check come before them. Their order
    // is the rule: the window goes first, then the server and the hook, and the engine itself
    // last.
    EXPECT_EQ(std::vector<std::string>(calls.end() - 4, calls.end()),
              (std::vector<std::string>{"ui_exit", "stop_server", "remove_hook", "exit"}));
    const auto starts = velto_os::sim::hidden_starts();
    // Asserted before the last entry is read. Exactly one start was added, so that entry belongs
    // to this installation.
    ASSERT_EQ(starts.size(), starts_before + 1);
    EXPECT_EQ(
        starts.back().program,
        std::filesystem::path("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"));
    EXPECT_TRUE(engine->calls("push /vlf/updater/error").empty());
}
#endif

}  // namespace
}  // namespace dravel_next::updater
