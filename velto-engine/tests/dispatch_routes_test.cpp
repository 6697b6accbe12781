// Every route of the engine's table through `dispatch_request`, over a temporary configuration
// folder and a real SQLite store: the exact answers, member order included, and what a route
// leaves behind (files, settings, events).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <thread>

#include "velto-engine/app/app.hpp"
#include "velto-engine/app/update_check_state.hpp"
#include "velto-engine/config/config_paths.hpp"
#include "velto-engine/config/config_state.hpp"
#include "velto-engine/config/keymap_loader.hpp"
#include "velto-engine/db/sqlite_manager.hpp"
#include "velto-engine/event_emitter/event_emitter.hpp"
#include "velto-engine/foreground/foreground_app_snapshot.hpp"
#include "velto-engine/key_action/action_controller.hpp"
#include "velto-engine/key_action/keyboard_handling_mode.hpp"
#include "velto-engine/settings/user_settings_store.hpp"
#include "velto-engine/socket_server/request_handler/dispatcher.hpp"
#include "velto-engine/tests/scoped_env.hpp"
#include "velto-engine/tests/store_test_folder.hpp"
#include "velto-engine/tests/symlink_maker.hpp"
#include "velto-engine/ui/toast.hpp"
#include "velto-lib/json/json_parser.hpp"
#include "velto-lib/tests/async/async_test_support.hpp"

namespace velto_engine::socket_server::request_handler {
namespace {

namespace fs = std::filesystem;
using event_emitter::EventKind;
using velto_lib::json::Json;
using velto_lib::socket::RequestMethod;

// Toasts the route shows, as "message|duration".
std::vector<std::string> shown_toasts;

// Stands in for the platform's toasts so that no window is shown and the toast case can compare
// texts. Both entry points end in the same list, so a test can tell what was shown and for how
// long, but not which of the two the route called.
class RecordingToasts final : public ui::toast::ToastPlatform {
  public:
    std::string_view debug_name() const override { return "RecordingToasts"; }
    // Not a coroutine itself: it hands back the task made by `show`, so a message is recorded once
    // whichever way it came.
    velto_lib::async::Task<Delivery> show_in_active_window(
        std::string message, std::optional<std::uint32_t> duration) override {
        return show(std::move(message), duration);
    }
    // The message is taken by value because a coroutine keeps its parameters in its own frame; a
    // reference could outlive the caller's string.
    velto_lib::async::Task<Delivery> show(std::string message,
                                          std::optional<std::uint32_t> duration) override {
        // A duration of 1500 with the message "hi" gives "hi|1500", while no duration gives
        // "hi|none". The word keeps an absent duration distinct from a duration of 0.
        shown_toasts.push_back(message + "|" + (duration ? std::to_string(*duration) : "none"));
        co_return Delivery{};
    }
};

// One engine for the whole process: its folders, store, settings and controller.
struct Engine {
    // The members below are already built when this body runs, so the folder, the environment
    // variable and the runtime can be used from its first line. The body then goes from folders to
    // database to App, each step needing the one before.
    Engine() {
        fs::create_directories(config_dir);
        fs::create_directories(folder.path() / "db");
        // The database is opened in a folder that was just created, and before the App gets its
        // store, so the first save by a route finds it ready.
        db::shared_init(folder.path() / "db");
        // The App is set once per process; another suite of this executable may have set it
        // first (all suites share one process under Wine): then this one fills it in.
        auto app = app::try_app();
        // Remembered here because `app` is never null after the next line, and the end of the
        // constructor still has to know whether the App must be registered.
        const bool fresh = !app;
        if (fresh) app = std::make_shared<app::App>();
        app->env.host_app_version = "3.0.0";
        app->env.host_app_build_number = "42";
        app->env.log_level = "Debug";
        app->env.log_dir = folder.path() / "logs";
        app->env.app_data_dir = folder.path() / "data";
        app->env.db_dir = folder.path() / "db";
        app->status = std::make_shared<velto_lib::async::RwLock<app::AppStatus>>();
        // One settings object is shared by the App, the store and the controller. A change made
        // through a route is therefore seen by all three, and `reset_settings` must overwrite its
        // value, not put another object in its place.
        app->settings = settings::make_live_settings({});
        app->store = std::make_shared<store::Store>(store::SettingsStore{app->settings});
        auto controller = std::make_shared<key_action::ActionController>();
        controller->user_settings = app->settings;
        controller->app_status = app->status;
        // The controller's own work runs on this engine's runtime, which outlives the short
        // one-thread runtimes that some checks create for a single request.
        controller->executor = runtime.executor();
        app->action_controller = controller;
        // A new App is published only once its fields are filled in, so nobody can fetch it half
        // built. One that was found already set is filled in place and must not be set again.
        if (fresh) app::set_app(app);
        ui::toast::set_relative_shared(std::make_unique<RecordingToasts>());
    }
    // The order of these members matters: `config_dir` is derived from `folder`, and `config_env`
    // from `config_dir`. Destruction runs the other way, so the runtime goes first and the folder
    // last, when nothing here uses it any more.
    test::StoreTestFolder folder;
    fs::path config_dir = folder.path() / "config";
    // Points the engine's search for a keymap at the temporary folder for as long as the engine
    // lives. This is why the paths route answers with the source "EnvVar".
    test::ScopedEnv config_env{"DRAVEL_CONFIG_DIR", config_dir.native()};
    velto_lib::async::Runtime runtime{2};
};

// Built on the first call, which comes from `SetUp`, and kept until the process ends. The table of
// cases is built earlier, during static initialization, so it holds marks such as {config} and
// functions to run later, not paths taken from the engine.
Engine& engine() {
    static Engine instance;
    return instance;
}

// Covers the shapes the status route has to describe: three kinds of activation, a layer without a
// name, a layer without bindings, and a tap given both as a key and as an action. The modifiers
// are written semicolon first, while the status answer lists caps first, so the answer does not
// follow the order of the file.
const std::string KEYMAP = R"({
  "version": "1.0",
  "custom_modifiers": {"semicolon": {"alias": "sc", "tap": "semicolon"},
                       "caps": {"alias": "dv", "tap": {"action": "toggle_caps_lock"}}},
  "layers": [
    {"id": "base", "name": "Base", "activation": {"type": "base"}, "on_miss": "pass_to_os",
     "bindings": {"dv-h": "left", "dv-l": "right"}},
    {"id": "nav", "activation": {"type": "manual"}, "on_miss": "continue",
     "bindings": {"j": "down"}},
    {"id": "term", "activation": {"type": "auto_app", "bundle_ids": ["wt*"]},
     "on_miss": "continue", "bindings": {}}
  ]
})";

// Replaces the whole file. Another `name` writes a platform variant, which lets a case leave
// keymap.jsonc absent.
void write_keymap(const std::string& text, std::string_view name = "keymap.jsonc") {
    dravel_test::write_file(engine().config_dir / name, text);
}

// Puts the engine in the state of a keymap already loaded, without going through a route. A failed
// ASSERT leaves only this function, so a case that calls it still goes on to its steps and fails
// there too.
void load_keymap_file() {
    write_keymap(KEYMAP);
    auto loaded = config::load_keymap(engine().config_dir / "keymap.jsonc");
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    config::set_current_config(loaded->config);
    // The source is kept apart from the config and has to be set with it; the status route turns
    // this one into the kind "user_keymap" with the label "keymap.jsonc".
    config::set_config_source(std::string(config::SOURCE_USER_KEYMAP));
}

// A keymap kept in a dotfiles folder, owner-only, with keymap.jsonc a link to it.
fs::path dotfiles() {
    // Beside the configuration folder, not inside it, so the cleaning in `SetUp` does not reach
    // it.
    return engine().folder.path() / "dotfiles";
}
void link_keymap_into_dotfiles() {
    // Clears what an earlier use may have left, since the exact list of names checked later would
    // fail on any extra file.
    fs::remove_all(dotfiles());
    fs::create_directories(dotfiles());
    dravel_test::write_file(dotfiles() / "dravel.jsonc", KEYMAP);
#ifndef _WIN32
    // Owner-only bits differ from what a newly created file usually gets, so a save that recreates
    // the target without copying its permissions shows up in `expect_link_kept`.
    fs::permissions(dotfiles() / "dravel.jsonc", fs::perms::owner_read | fs::perms::owner_write);
#endif
    ASSERT_TRUE(
        test::make_symlink(engine().config_dir / "keymap.jsonc", dotfiles() / "dravel.jsonc"));
}
// The link is still a link, its file holds `text` with its permissions, and no temporary file
// is left in either folder.
void expect_link_kept(const std::string& text) {
    // The text is read by the real path and again through the link. A save that replaced the link
    // with a plain file would pass the second reading and fail this one.
    EXPECT_EQ(dravel_test::read_file(dotfiles() / "dravel.jsonc"), text);
    EXPECT_EQ(dravel_test::read_file(engine().config_dir / "keymap.jsonc"), text);
    // The match is on the full list of names, so a temporary file left by a save fails it whatever
    // it is called.
    EXPECT_THAT(dravel_test::file_names(dotfiles()), ::testing::ElementsAre("dravel.jsonc"));
    EXPECT_THAT(dravel_test::file_names(engine().config_dir),
                ::testing::ElementsAre("keymap.jsonc"));
#ifndef _WIN32
    EXPECT_TRUE(fs::is_symlink(engine().config_dir / "keymap.jsonc"));
    // Read from the target itself, and masked to the permission bits so that no other mode bit
    // takes part in the comparison.
    EXPECT_EQ(fs::status(dotfiles() / "dravel.jsonc").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
#endif
}

// One request with the exact text of its answer. The steps of a case run in order on the same
// engine, so a later step can read back what an earlier one saved.
struct Step {
    RequestMethod method;
    std::string path;
    std::string data;      // JSON text of the request's data
    std::string expected;  // the answer's compact JSON; {config}, {keymap}... stand for paths
};

// A case runs as setup, steps, comparison of events, then `check`. The name becomes part of the
// test's name, so it has to be unique and made of letters, digits and underscores.
struct RouteCase {
    std::string name;
    std::function<void()> setup;
    std::vector<Step> steps;
    // Compared in full: the default empty list claims that none of these events was emitted, it
    // does not skip the comparison. CallFn entries come first and scheme names after them,
    // whatever their order in time.
    std::vector<std::string> events = {};  // CallFn and AppStatusChanged payloads emitted
    // Runs after the events have been collected, so requests it sends itself do not have to be
    // listed in `events`.
    std::function<void()> check = [] {};
};
// GoogleTest finds this by argument-dependent lookup and prints the name for a failing case;
// without it the parameter would be shown as raw bytes.
void PrintTo(const RouteCase& c, std::ostream* os) {
    *os << c.name;
}

// Takes what is already queued and does not wait for more, so it must be called once the answers
// are in. The descriptions are appended to `out`, which keeps what it held.
std::string drain(event_emitter::EventStream& stream, std::vector<std::string>& out) {
    // Two levels are tested: the outer one ends the loop, while an empty inner result is passed
    // over and the reading goes on.
    while (auto got = stream.try_recv())
        if (*got) out.push_back(event_emitter::describe(**got));
    return {};
}

// Overwrites the value under the write lock, which is held until the coroutine ends. Only memory
// is reset: rows that earlier cases saved in the database stay there.
velto_lib::async::Task<void> reset_settings() {
    auto guard = co_await app::app_accessor().settings->write();
    *guard = settings::UserSettings{};
}

// All cases share the one engine and its process-wide state, so what a case changes has to be put
// back here for the next one to be independent of it.
class Routes : public ::testing::TestWithParam<RouteCase> {
  protected:
    void SetUp() override {
        // Called for its effect: the first call creates the folders and the App that the following
        // lines use.
        engine();
        // Drops the loaded config, its source and its errors. Otherwise a case that expects
        // "unknown" health or a lazy load would find the keymap of the previous case.
        config::detail::reset_config_state_for_tests();
        velto_lib::async::test_support::run(engine().runtime, reset_settings());
        // Empties the folder but keeps it, because the environment variable goes on naming it. For
        // a linked keymap, `remove_all` deletes the link and leaves its target alone.
        for (const auto& entry : fs::directory_iterator(engine().config_dir)) fs::remove_all(entry);
        // The recording case changes this process-wide mode, and a failure in the middle of it
        // could leave the mode on Recording.
        key_action::keyboard_event_handling_way().store(key_action::KeyboardHandlingMode::Normal);
        shown_toasts.clear();
    }
};

// Runs one case of the table. The answers are compared as text and not as parsed JSON, which is
// what makes the order of members count.
TEST_P(Routes, AnswerExactly) {
    // Both receivers are taken before the setup and the steps, so that whatever these emit is
    // queued for the comparison at the end. Calls to the shell go through the external emitter,
    // status changes through the internal one.
    auto calls = event_emitter::take_receiver(event_emitter::emitter_external(), EventKind::CallFn);
    auto status = event_emitter::take_receiver(event_emitter::emitter_internal(),
                                               EventKind::AppStatusChanged);
    GetParam().setup();
    const fs::path root = engine().folder.path();
    // What the marks in the expected answers stand for. The closing brace belongs to the mark, so
    // {keymap} is not found inside {keymap_windows} and the order of the entries does not matter.
    const std::pair<std::string_view, fs::path> places[] = {
        {"{config}", engine().config_dir},
        {"{keymap}", engine().config_dir / "keymap.jsonc"},
        {"{keymap_windows}", engine().config_dir / "keymap.windows.jsonc"},
        {"{logs}", root / "logs"},
        {"{data}", root / "data"},
        {"{db}", root / "db"},
    };
    for (const auto& step : GetParam().steps) {
        SCOPED_TRACE(fmt::format("{} {}", velto_lib::socket::name(step.method), step.path));
        // An empty text stands for an empty object. The text "null" stays a JSON null, which the
        // start-at-login case uses as a body of the wrong type.
        auto data = velto_lib::json::parse_json(step.data.empty() ? "{}" : step.data);
        ASSERT_TRUE(data.has_value()) << step.data;
        const auto request = velto_lib::socket::new_request(step.method, step.path, *data);
        // Each request gets a new, empty session registry, so the socket-sessions route answers
        // with an empty list. The call blocks until the answer is there, which keeps the steps
        // strictly in order.
        const auto answer = velto_lib::async::test_support::run(
            engine().runtime, dispatch_request(request, std::make_shared<SessionRegistry>()));
        // A copy, because the parameter is const and the marks are replaced in place.
        std::string expected = step.expected;
        for (const auto& [mark, place] : places) {
            // The answer holds paths as JSON text, so the path has to be escaped the same way: a
            // backslash in C:\x becomes two. The quotes added by `dump` are then cut off, since
            // the mark already stands inside a quoted string.
            const std::string quoted = Json(config::path_text(place)).dump();
            const std::string text = quoted.substr(1, quoted.size() - 2);
            // Goes on until the mark is gone, since one answer may hold it more than once.
            for (auto at = expected.find(mark); at != std::string::npos; at = expected.find(mark))
                expected.replace(at, mark.size(), text);
        }
        // An EXPECT, so a wrong answer does not hide the results of the steps after it.
        EXPECT_EQ(velto_lib::socket::response_display(answer), expected);
    }
    std::vector<std::string> events;
    drain(calls, events);
    std::vector<std::string> names_updates;
    drain(status, names_updates);
    // The same kind of event also carries other status changes, which no case lists; only those
    // about the active scheme names are kept.
    std::erase_if(names_updates, [](const std::string& e) {
        return !e.starts_with("ActiveKeySchemeNamesUpdated");
    });
    events.insert(events.end(), names_updates.begin(), names_updates.end());
    EXPECT_EQ(events, GetParam().events);
    GetParam().check();
}

// `data` is pasted in as JSON text, not quoted or escaped, so a caller can pass "null" or "[]" as
// well as an object.
std::string ok(std::string data = "{}") {
    return R"({"code":0,"kind":"Ok","headers":{},"data":)" + data + "}";
}
std::string code(int code, std::string_view kind, std::string data) {
    // fmt reads doubled braces as single ones. With 404, "NotFound" and "{}" this gives
    // {"code":404,"kind":"NotFound","headers":{},"data":{}}.
    return fmt::format(R"({{"code":{},"kind":"{}","headers":{{}},"data":{}}})", code, kind, data);
}
// The member that holds the text differs between routes: "error" for the keymap and window routes,
// "err" or "msg" for the settings. Every code other than 400 is given the kind "InternalError", so
// this helper fits only 400 and 500.
std::string error(int c, std::string_view member, std::string text) {
    const std::string_view kind = c == 400 ? "BadRequest" : "InternalError";
    // Going through `Json` escapes quotes in the message, as in the one that cites string "x".
    // Braces are left as they are, so a mark such as {config} still gets replaced afterwards.
    return code(c, kind, fmt::format(R"({{"{}":{}}})", member, Json(text).dump()));
}
// Must stay above `CASES`: globals of one source file are initialized from top to bottom, and the
// table copies this string and calls the helpers while it is being built.
const std::string NOT_FOUND = code(404, "NotFound", "{}");

// A failed read and an absent row both come out as an empty text, so a caller has to look for some
// expected content and cannot tell the two apart.
std::string stored_text(std::string_view key) {
    return db::kv_get(db::sqlite_pool(), key).value_or(std::nullopt).value_or("");
}
std::string keymap_on_disk(std::string_view name = "keymap.jsonc") {
    return dravel_test::read_file(engine().config_dir / name);
}
// Gives a copy of the settings in memory, which can differ from what `stored_text` finds in the
// database, as the failed save shows.
settings::UserSettings live() {
    return velto_lib::async::test_support::run(
        engine().runtime, []() -> velto_lib::async::Task<settings::UserSettings> {
            // The copy is made while the read guard is still alive; the guard is a temporary that
            // goes at the end of this expression.
            co_return *co_await app::app_accessor().settings->read();
        }());
}
const auto NOTHING = [] {};

#ifndef _WIN32
// Another connection that holds the database's write lock, so that the engine's saves fail once
// their busy wait ends.
sqlite3* locker = nullptr;
void lock_database() {
    ASSERT_EQ(
        sqlite3_open((engine().folder.path() / "db" / db::DATABASE_FILE_NAME).string().c_str(),
                     &locker),
        SQLITE_OK);
    // EXCLUSIVE takes the lock at once; a plain BEGIN would take none until its first statement,
    // and the engine's save would still succeed.
    ASSERT_EQ(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
}
// Has to run before the next case, whose saves would otherwise fail on the same lock. The
// transaction is rolled back before the connection is closed, and nothing was written in it.
void unlock_database() {
    sqlite3_exec(locker, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(locker);
    locker = nullptr;
}
#endif

const std::string SCHEME_A =
    R"({"name_id":"a","desc":"","version":"V20240427","effective_scopes":["Global"],)"
    R"("scheme_type":"Custom","key_settings":[],"extra_modifier_keys":[57]})";
// Equal to the first scheme except for `name_id`, so replacing one by the other amounts to a
// rename.
const std::string SCHEME_B =
    R"({"name_id":"b","desc":"","version":"V20240427","effective_scopes":["Global"],)"
    R"("scheme_type":"Custom","key_settings":[],"extra_modifier_keys":[57]})";

// The table is data only: nothing in it touches the engine until `AnswerExactly` runs the
// functions and sends the steps. Helpers called directly in it, such as `ok` and `error`, run
// while the program starts and must not need the engine.
const RouteCase CASES[] = {
    // -- the table itself --------------------------------------------------------------------
    {"unknown_method_path_pairs",
     NOTHING,
     {{RequestMethod::post, "/vle/config", "", NOT_FOUND},
      {RequestMethod::delete_, "/vle/config", "", NOT_FOUND},
      {RequestMethod::get, "/vle/config/", "", NOT_FOUND},
      {RequestMethod::get, "/VLE/CONFIG", "", NOT_FOUND},
      {RequestMethod::get, "/vle/config?x=1", "", NOT_FOUND}}},

    // -- keymap ------------------------------------------------------------------------------
    {"config_without_a_keymap_file",
     NOTHING,
     {{RequestMethod::get, "/vle/config", "", ok(R"({"config":null,"source":null})")},
      {RequestMethod::get, "/vle/config/status", "",
       ok(R"({"health":"unknown","config_error":null,"config_error_details":null,)"
          R"("effective_config":null,"docs":{"general":"https://dravel.app/docs",)"
          R"("getting_started":"https://dravel.app/docs/getting-started"},)"
          R"("layers":{"total":0,"items":[]},"custom_modifiers":[],"warnings":[]})")},
      {RequestMethod::get, "/vle/config/raw", "",
       error(500, "error", "no keymap file found in {config}")},
      {RequestMethod::get, "/vle/config/paths", "",
       ok(R"({"config_dir":null,"keymap_file":null,"error":"no keymap file found in {config}"})")}}},
    {"config_with_a_broken_file_is_null",
     [] { write_keymap("{ \"version\": "); },
     {{RequestMethod::get, "/vle/config", "", ok(R"({"config":null,"source":null})")}}},
    {"config_lazy_loads_the_file",
     [] { write_keymap(KEYMAP); },
     {{RequestMethod::get, "/vle/config/paths", "",
       ok(R"({"config_dir":"{config}","keymap_file":"{keymap}",)"
          R"("source":"EnvVar","docs_url":"https://dravel.app/docs/getting-started"})")}},
     {},
     [] {
         // A further request on a runtime of its own. It is sent from here because only a few
         // members are looked at, where a step would need the whole config written out.
         velto_lib::async::Runtime r{1};
         const auto request =
             velto_lib::socket::new_request(RequestMethod::get, "/vle/config", Json::object());
         const auto answer = velto_lib::async::test_support::run(
             r, dispatch_request(request, std::make_shared<SessionRegistry>()));
         EXPECT_EQ(answer.data["source"], "jsonc");
         EXPECT_EQ(answer.data["config"]["layers"][0]["id"], "base");
         // The setup only wrote the file and set no config, so a snapshot found here was loaded by
         // serving requests.
         EXPECT_TRUE(config::loaded_config_snapshot().has_value());
     }},
    {"status_of_a_loaded_keymap",
     load_keymap_file,
     {{RequestMethod::get, "/vle/config/status", "",
       ok(R"({"health":"ok","config_error":null,"config_error_details":null,)"
          R"("effective_config":{"kind":"user_keymap","label":"keymap.jsonc"},)"
          R"("docs":{"general":"https://dravel.app/docs",)"
          R"("getting_started":"https://dravel.app/docs/getting-started"},)"
          R"("layers":{"total":3,"items":[{"id":"base","type":"base","binding_count":2,"name":"Base"},)"
          R"({"id":"nav","type":"manual","binding_count":1},)"
          R"({"id":"term","type":"auto_app","binding_count":0,"apps":["wt*"]}]},)"
          R"("custom_modifiers":[{"key":"caps","alias":"dv","tap":"toggle_caps_lock"},)"
          R"({"key":"semicolon","alias":"sc","tap":"semicolon"}],"warnings":[]})")},
      {RequestMethod::get, "/vle/layer-stack", "", ok(R"({"active":["base"]})")}}},
    {"status_after_a_failed_reload_keeps_the_last_good_keymap",
     [] {
         // Comes first because it sets the source to the user keymap; the calls below then
         // overwrite parts of that state.
         load_keymap_file();
         // The file has two bindings in base, and the answer says 9: a count in this index wins
         // over the one taken from the config. For nav and term, which the index lacks, the answer
         // gives the config's own 1 and 0.
         config::set_layer_index({{"base", 9}});
         config::set_config_warnings({{"duplicate_key", {{"key", "dv-h"}}}});
         config::set_config_source(std::string(config::SOURCE_LAST_GOOD_USER_KEYMAP));
         config::set_config_error("bad keymap");
         // The cause is kept as text even when it looks like JSON, so the answer holds the string
         // "{}" and not an object.
         config::set_config_error_details(config::ConfigErrorDetails{"reload_failed", "{}"});
     },
     {{RequestMethod::get, "/vle/config/status", "",
       ok(R"({"health":"error","config_error":"bad keymap",)"
          R"("config_error_details":{"kind":"reload_failed","cause":"{}"},)"
          R"("effective_config":{"kind":"last_good_user_keymap","label":"Last valid keymap"},)"
          R"("docs":{"general":"https://dravel.app/docs",)"
          R"("getting_started":"https://dravel.app/docs/getting-started"},)"
          R"("layers":{"total":3,"items":[{"id":"base","type":"base","binding_count":9,"name":"Base"},)"
          R"({"id":"nav","type":"manual","binding_count":1},)"
          R"({"id":"term","type":"auto_app","binding_count":0,"apps":["wt*"]}]},)"
          R"("custom_modifiers":[{"key":"caps","alias":"dv","tap":"toggle_caps_lock"},)"
          R"({"key":"semicolon","alias":"sc","tap":"semicolon"}],)"
          R"("warnings":[{"kind":"duplicate_key","params":{"key":"dv-h"}}]})")},
      {RequestMethod::put, "/vle/config", R"({"version":"1.0","layers":[]})", ok()}},
     {},
     [] {
         // The source was "last good" before the request: a successful structured save makes the
         // saved keymap the current one and clears the error with its details.
         EXPECT_EQ(config::get_config_source(), config::SOURCE_USER_KEYMAP);
         EXPECT_EQ(config::get_config_error(), std::nullopt);
         EXPECT_EQ(config::get_config_error_details(), std::nullopt);
         EXPECT_EQ(config::get_config_warnings().size(), 1u) << "warnings stay";
         EXPECT_THAT(keymap_on_disk(), ::testing::HasSubstr("\"layers\": ["));
     }},
    {"put_config_refuses_a_body_that_is_no_keymap",
     load_keymap_file,
     {{RequestMethod::put, "/vle/config", "5",
       error(400, "error", "invalid type: integer `5`, expected struct Config")}},
     {},
     [] { EXPECT_EQ(keymap_on_disk(), KEYMAP); }},
    {"raw_keymap_is_replaced_whole_through_a_rename",
     load_keymap_file,
     {{RequestMethod::put, "/vle/config/raw", "",
       error(400, "error", "data.content (string) is required")},
      {RequestMethod::put, "/vle/config/raw", R"({"content":5})",
       error(400, "error", "data.content (string) is required")},
      {RequestMethod::put, "/vle/config/raw", R"({"content":"not a keymap"})", ok()},
      {RequestMethod::get, "/vle/config/raw", "",
       ok(R"({"content":"not a keymap","path":"{keymap}"})")}},
     {},
     [] {
         // The raw route took a text that is no keymap and gave it back unchanged, unlike the
         // structured route, which refuses a body of the wrong type.
         EXPECT_THAT(dravel_test::file_names(engine().config_dir),
                     ::testing::ElementsAre("keymap.jsonc"))
             << "no temporary file is left";
     }},
    {"raw_and_structured_saves_write_the_platform_variant_in_use",
     [] { write_keymap(KEYMAP, "keymap.windows.jsonc"); },
     {{RequestMethod::put, "/vle/config/raw", R"({"content":"// mine"})", ok()},
      {RequestMethod::get, "/vle/config/raw", "",
       ok(R"({"content":"// mine","path":"{keymap_windows}"})")}},
     {},
     [] {
         // Both requests used the variant that was there; a save that fell back to the default
         // name would have added keymap.jsonc to this list.
         EXPECT_THAT(dravel_test::file_names(engine().config_dir),
                     ::testing::ElementsAre("keymap.windows.jsonc"));
     }},
    {"saves_write_through_a_linked_keymap_to_the_file_it_names",
     link_keymap_into_dotfiles,
     {{RequestMethod::put, "/vle/config/raw", R"({"content":"// mine"})", ok()},
      {RequestMethod::get, "/vle/config/raw", "",
       ok(R"({"content":"// mine","path":"{keymap}"})")}},
     {},
     [] {
         // Checked before the second save, which writes a different text to the same file.
         expect_link_kept("// mine");
         // The structured save takes the same road.
         const auto request = velto_lib::socket::new_request(
             RequestMethod::put, "/vle/config", velto_lib::json::parse_json(KEYMAP).value());
         const auto answer = velto_lib::async::test_support::run(
             engine().runtime, dispatch_request(request, std::make_shared<SessionRegistry>()));
         EXPECT_EQ(answer.code, 0u) << velto_lib::socket::response_display(answer);
         EXPECT_THAT(dravel_test::read_file(dotfiles() / "dravel.jsonc"),
                     ::testing::HasSubstr("\"dv-h\": \"left\""));
         // The layout chosen by the structured save is not spelled out here, so its text is read
         // back first. What this call then tests is the link, the permissions and the absence of
         // temporary files.
         expect_link_kept(dravel_test::read_file(dotfiles() / "dravel.jsonc"));
     }},
    {"saves_recreate_a_removed_keymap",
     NOTHING,
     {{RequestMethod::put, "/vle/config/raw", R"({"content":"{}"})", ok()}},
     {},
     [] { EXPECT_EQ(keymap_on_disk(), "{}"); }},

    // -- system ------------------------------------------------------------------------------
    {"link_and_environment",
     NOTHING,
     {{RequestMethod::get, "/vle/ws-connect", "", ok(R"({"msg":"connect success!"})")},
      {RequestMethod::put, "/vle/client-register", R"({"x":1})", ok()},
      {RequestMethod::get, "/vle/environment", "",
       ok(R"({"host_app_version":"3.0.0","host_app_build_number":"42","log_level":"Debug",)"
          R"("log_dir":"{logs}","app_data_dir":"{data}","db_dir":"{db}"})")},
      {RequestMethod::get, "/vle/layer-stack", "", ok(R"({"active":[]})")},
      {RequestMethod::get, "/vle/debug/socket-sessions", "", ok(R"({"sessions":[]})")}}},
    {"foreground_snapshot_as_json_or_raw_text",
     NOTHING,
     {{RequestMethod::get, "/vle/app-info", "", ok("null")}},
     {},
     [] {
         velto_lib::async::Runtime r{1};
         // Used after each store, since the snapshot has to change between requests and the steps
         // of a case cannot do that.
         auto get = [&] {
             const auto request = velto_lib::socket::new_request(RequestMethod::get,
                                                                 "/vle/app-info", Json::object());
             return velto_lib::socket::response_display(velto_lib::async::test_support::run(
                 r, dispatch_request(request, std::make_shared<SessionRegistry>())));
         };
         // Text that parses as JSON becomes the data itself; text that does not is wrapped under
         // "raw". `SetUp` does not clear the snapshot, so the null answer in the step above relies
         // on nothing having been stored before.
         foreground::foreground_app_snapshot().store(R"({"appName":"Notes"})");
         EXPECT_EQ(get(), ok(R"({"appName":"Notes"})"));
         foreground::foreground_app_snapshot().store("not json");
         EXPECT_EQ(get(), ok(R"({"raw":"not json"})"));
     }},
    {"windows_and_focus",
     NOTHING,
     {{RequestMethod::get, "/vle/dv/windows", "", ok("[]")},
      {RequestMethod::put, "/vle/dv/windows/focus", R"({"id":-1})",
       error(500, "error", "Provide 'name' or 'id' in request data")},
      {RequestMethod::put, "/vle/dv/windows/focus", R"({"id":2.5,"name":7})",
       error(500, "error", "Provide 'name' or 'id' in request data")},
      {RequestMethod::put, "/vle/dv/windows/focus", R"({"id":999999,"name":"Notes"})",
       error(500, "error", "Window 999999 not found or could not be activated")},
      {RequestMethod::put, "/vle/dv/windows/focus", R"({"name":"nope"})",
       error(500, "error", "No window found matching 'nope'")}}},

    // -- settings ----------------------------------------------------------------------------
    {"settings_read_and_replace_without_side_effects",
     NOTHING,
     {{RequestMethod::put, "/vle/user-settings/settings-without-side-effect", "5",
       error(400, "err",
             "invalid settings -> invalid type: integer `5`, expected struct UserSettings")},
      {RequestMethod::put, "/vle/user-settings/settings-without-side-effect",
       R"({"general":{"is_start_at_login":true,"is_allow_send_usage":true,)"
       R"("is_check_beta_update":false,"is_auto_check_updates":false,)"
       R"("is_auto_send_crash_report_in_silent":false},"hud":{"sequence_trace_show_menu":false}})",
       ok()}},
     {},
     [] {
         // The case lists no events, so the same flag that makes the start-at-login route call the
         // shell is only stored by this one.
         EXPECT_TRUE(live().general.is_start_at_login) << "stored, but no CallFn";
         // Each section is saved under its own key; the request turned one flag of the hud section
         // off.
         EXPECT_THAT(stored_text("_hud_settings"), ::testing::HasSubstr("false"));
         velto_lib::async::Runtime r{1};
         const auto request = velto_lib::socket::new_request(RequestMethod::get,
                                                             "/vle/user-settings", Json::object());
         const auto answer = velto_lib::async::test_support::run(
             r, dispatch_request(request, std::make_shared<SessionRegistry>()));
         // Compared as values with the live settings, so this holds for all sections without
         // naming them.
         EXPECT_EQ(answer.data, settings::user_settings_to_value(live()));
     }},
    {"start_at_login",
     NOTHING,
     {{RequestMethod::put, "/vle/user-settings/general/is-start-at-login",
       R"({"is_start_at_login":"true"})",
       error(400, "err", "is_start_at_login (boolean) is required")},
      {RequestMethod::put, "/vle/user-settings/general/is-start-at-login",
       R"({"is_start_at_login":1})", error(400, "err", "is_start_at_login (boolean) is required")},
      {RequestMethod::put, "/vle/user-settings/general/is-start-at-login", "null",
       error(400, "err", "is_start_at_login (boolean) is required")},
      {RequestMethod::put, "/vle/user-settings/general/is-start-at-login",
       R"({"is_start_at_login":true})", ok()}},
     {"CallFnData(SettingsSetStartAtLogin, [true])"},
     [] {
         // The bodies with a string, the number 1 and null were refused without an event, which
         // leaves the single CallFn to the last request. The stored text is compact, hence no
         // space after the colon.
         EXPECT_THAT(stored_text("_general_settings"),
                     ::testing::HasSubstr("\"is_start_at_login\":true"));
     }},
    {"active_key_scheme",
     NOTHING,
     {{RequestMethod::put, "/vle/user-settings/hotkey/active-key-scheme", R"({"name_id":5})",
       error(400, "msg", "name_id is required")},
      {RequestMethod::put, "/vle/user-settings/hotkey/active-key-scheme",
       R"({"name_id":"nowhere"})", ok()}},
     {R"(ActiveKeySchemeNamesUpdated(["nowhere"]))"},
     [] { EXPECT_THAT(live().hotkey.active_key_scheme_names, ::testing::ElementsAre("nowhere")); }},
    {"hotkey_section_keeps_the_programs_built_in_schemes",
     NOTHING,
     {{RequestMethod::put, "/vle/user-settings/hotkey", "\"x\"",
       error(400, "err",
             "invalid settings -> invalid type: string \"x\", expected struct HotkeySettings")},
      {RequestMethod::put, "/vle/user-settings/hotkey",
       R"({"active_key_scheme_names":["a"],"custom_key_schemes":[)" + SCHEME_A +
           R"(],"built_in_key_schemes":[]})",
       ok()}},
     {},
     [] {
         // The request sent an empty list of built-in schemes; the route took the rest of the
         // section and kept the program's own list.
         EXPECT_EQ(live().hotkey.built_in_key_schemes, velto_lib::scheme::built_in_key_schemes());
         auto& controller = *app::app_accessor().action_controller;
         // The controller is passed as a parameter and not captured: a coroutine refers to
         // captures through the lambda object, which may be gone when it resumes.
         auto current = velto_lib::async::test_support::run(
             engine().runtime,
             [](key_action::ActionController& c) -> velto_lib::async::Task<std::string> {
                 auto slot = co_await c.current_key_scheme->read();
                 // An empty slot gets a name of its own, so a refresh that did not happen fails
                 // the comparison and does not dereference null.
                 co_return *slot ? (*slot)->name_id : "<none>";
             }(controller));
         EXPECT_EQ(current, "a") << "the refresh is awaited";
     }},
    {"custom_schemes_append_replace_remove",
     NOTHING,
     {{RequestMethod::post, "/vle/user-settings/hotkey/append-custom-key-scheme",
       R"({"scheme":)" + SCHEME_A + "}", ok()},
      {RequestMethod::post, "/vle/user-settings/hotkey/append-custom-key-scheme",
       R"({"scheme":)" + SCHEME_A + "}", ok()},
      {RequestMethod::put, "/vle/user-settings/hotkey/active-key-scheme", R"({"name_id":"a"})",
       ok()},
      {RequestMethod::put, "/vle/user-settings/hotkey/set-custom-key-scheme",
       R"({"origin_name_id":"a","scheme":)" + SCHEME_B + "}", ok()},
      {RequestMethod::delete_, "/vle/user-settings/hotkey/remove-custom-key-scheme", "[]",
       error(400, "err",
             "invalid settings -> invalid length 0, expected struct DataRemoveCustomKeyScheme with "
             "1 element")},
      {RequestMethod::delete_, "/vle/user-settings/hotkey/remove-custom-key-scheme",
       R"({"name_id":"a"})", ok()}},
     {R"(ActiveKeySchemeNamesUpdated(["a"]))"},
     [] {
         // One copy serves all the checks below, so they look at the same moment. By then "a" has
         // been renamed to "b", and the removal of "a" was answered with ok and left "b" alone.
         const auto hotkey = live().hotkey;
         ASSERT_EQ(hotkey.custom_key_schemes.size(), 1u) << "the renamed one stays in place";
         EXPECT_EQ(hotkey.custom_key_schemes[0].name_id, "b");
         // The active name follows the rename from "a" to "b". The case lists only the event for
         // "a", so this change is made without announcing it.
         EXPECT_THAT(hotkey.active_key_scheme_names, ::testing::ElementsAre("b"));
     }},

#ifndef _WIN32  // under Wine a second connection of the process writes past the lock
    {"a_failed_save_is_reported_and_the_live_settings_keep_the_change",
     lock_database,
     {{RequestMethod::put, "/vle/user-settings/hotkey/active-key-scheme", R"({"name_id":"x"})",
       error(500, "err", "(code: 5) database is locked")}},
     {R"(ActiveKeySchemeNamesUpdated(["x"]))"},
     [] {
         // Released before anything that could end the check early.
         unlock_database();
         // The change is made in memory and announced before the save, and a failed save does not
         // take it back.
         EXPECT_THAT(live().hotkey.active_key_scheme_names, ::testing::ElementsAre("x"));
     }},

#endif
    // -- recording, toasts, updates ------------------------------------------------------------
    {"recording_switches_the_mode",
     NOTHING,
     {{RequestMethod::put, "/vle/keyset/recording-stop", "", ok()},
      {RequestMethod::put, "/vle/keyset/recording-start", "", ok()},
      {RequestMethod::put, "/vle/keyset/recording-start", "", ok()}},
     {},
     [] {
         // A stop without a recording is accepted, and so is a second start, which replaces the
         // first recording; the mode after these three requests is still Recording.
         EXPECT_EQ(key_action::keyboard_event_handling_way().load(),
                   key_action::KeyboardHandlingMode::Recording);
         // The last stop is sent from here so that the mode can be checked both before and after
         // it.
         velto_lib::async::Runtime r{1};
         const auto request = velto_lib::socket::new_request(
             RequestMethod::put, "/vle/keyset/recording-stop", Json::object());
         (void)velto_lib::async::test_support::run(
             r, dispatch_request(request, std::make_shared<SessionRegistry>()));
         EXPECT_EQ(key_action::keyboard_event_handling_way().load(),
                   key_action::KeyboardHandlingMode::Normal);
         // Both recording loops end (the first when its stop was replaced, the second on the
         // stop): none is left listening to the key sets, nor suspended when the engine ends.
         const auto* keysets =
             event_emitter::emitter_internal().sender(event_emitter::EventKind::KeysetEvent);
         // The loops end on the engine's own threads, some time after the answer, so their end has
         // to be polled for. The deadline turns a loop that never ends into a failed check and not
         // a test that hangs.
         const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         while (keysets->receiver_count() > 0 && std::chrono::steady_clock::now() < deadline)
             std::this_thread::sleep_for(std::chrono::milliseconds(1));
         // Leaving the wait says nothing by itself, as the deadline may have passed; this tells
         // the two endings apart.
         EXPECT_EQ(keysets->receiver_count(), 0u);
     }},
    {"toasts",
     NOTHING,
     {{RequestMethod::put, "/vle/utils/show-toast", "", ok()},
      {RequestMethod::put, "/vle/utils/show-toast", R"({"msg":"hi","duration_secs":-3})", ok()},
      {RequestMethod::put, "/vle/utils/show-toast", R"({"msg":"hi","duration_secs":2.5})", ok()},
      {RequestMethod::put, "/vle/utils/show-toast", R"({"msg":7,"duration_secs":4294967296})",
       ok()},
      {RequestMethod::put, "/vle/utils/show-toast", R"({"msg":"hi","duration_secs":1500})", ok()}},
     {},
     [] {
         // A message that is absent or no string is shown as empty text. Durations of -3, 2.5 and
         // 4294967296, which is one more than 32 unsigned bits can hold, count as none, while 1500
         // is passed on unchanged.
         EXPECT_THAT(shown_toasts,
                     ::testing::ElementsAre("|none", "hi|none", "hi|none", "|none", "hi|1500"));
     }},
    {"update_functions_go_to_the_shell",
     NOTHING,
     {{RequestMethod::get, "/vle/updater/check-state", "", ok()},
      {RequestMethod::put, "/vle/check-updates", "", ok()},
      {RequestMethod::put, "/vle/check-available-updates", "", ok()},
      {RequestMethod::put, "/vle/updater/install", "", code(400, "BadRequest", "{}")},
      {RequestMethod::put, "/vle/updater/install", R"({"update_info":null})", ok()},
      {RequestMethod::put, "/vle/updater/quit", "", ok()}},
     {"CallFnData(CheckForUpdates, [])", "CallFnData(CheckForAvailableUpdates, [])",
      "CallFnData(InstallUpdate, [null])", "CallFnData(QuitDravel, [])"},
     [] {
         // Before any result is stored the route answers with an empty object, as the first step
         // shows; afterwards it gives back the stored value as it is. `SetUp` does not clear this
         // result.
         app::set_update_check_result(Json{{"state", "done"}});
         velto_lib::async::Runtime r{1};
         const auto request = velto_lib::socket::new_request(
             RequestMethod::get, "/vle/updater/check-state", Json::object());
         EXPECT_EQ(velto_lib::socket::response_display(velto_lib::async::test_support::run(
                       r, dispatch_request(request, std::make_shared<SessionRegistry>()))),
                   ok(R"({"state":"done"})"));
     }},
};

// Each case becomes a test named Engine/Routes.AnswerExactly/ followed by the case's name, so a
// single one can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Engine, Routes, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velto_engine::socket_server::request_handler
