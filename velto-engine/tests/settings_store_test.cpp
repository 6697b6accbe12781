/*
 * Runs UserSettingsStore against real SQLite files and checks three things: the rows in the
 * key-value table, the log messages and the results handed back. Most tests follow the path of an
 * engine start: load the eight sections, fall back to defaults, record the launch, save. The store
 * keeps state between its load and its saves, namely what is already stored and which rows are
 * held because they could not be read, so a test must load and save through the same store object.
 * Rows are checked through the fixture's own pool, apart from the store's view of them. The last
 * test goes through the live settings and their lock instead.
 */
#include "velto-engine/settings/user_settings_store.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "velto-engine/db/sqlite_manager.hpp"
#include "velto-engine/settings/launch_history.hpp"
#include "velto-engine/settings/live_settings.hpp"
#include "velto-engine/tests/store_test_folder.hpp"
#include "velto-lib/async/runtime.hpp"
#include "velto-lib/log/capture_logs.hpp"

namespace velto_engine::settings {
namespace {

using test::StoreTestFolder;
using ::testing::Contains;
using ::testing::HasSubstr;
using velto_lib::log::CaptureLogs;
using velto_lib::log::Level;

// Messages are picked by this log target, so what other parts of the engine log during a test does
// not disturb the exact comparisons.
constexpr std::string_view TARGET = "velto_engine::structs::user_settings";
// For the store under a lock that is not going away: fail fast instead of after five seconds.
constexpr db::PoolOptions QUICK{.max_connections = 8,
                                .acquire_timeout = std::chrono::milliseconds(500),
                                .busy_timeout = std::chrono::milliseconds(50)};
// 2025-03-04 05:00:00 UTC, which the meta section stores as "2025-03-04T05:00:00+00:00".
const std::chrono::system_clock::time_point LAUNCH_AT =
    std::chrono::sys_days{std::chrono::year(2025) / 3 / 4} + std::chrono::hours(5);

// One key for each section. Tests walk this list to show that a save left a row for every section,
// including those a case does not touch.
const char* const ALL_KEYS[] = {
    "_meta_settings",           "_general_settings",   "_feedback_settings",    "_hotkey_settings",
    "_window_binding_settings", "_clipboard_settings", "_cheat_sheet_settings", "_hud_settings"};

class UserSettingsStoring : public ::testing::Test {
  protected:
    // Gives nullopt for a missing row. A failed read gives nullopt as well, but it also fails the
    // test, so the two cannot be confused.
    std::optional<std::string> stored(std::string_view key) {
        auto text = db::kv_get(*pool, key);
        EXPECT_TRUE(text.has_value()) << text.error().message;
        return text.value_or(std::nullopt);
    }
    // Writes a row behind the store's back, so it must run before the store loads. The assertion
    // leaves this helper alone; the calling test runs on after a failure.
    void put(std::string_view key, std::string_view text) {
        ASSERT_TRUE(db::kv_upsert(*pool, key, text).has_value());
    }
    // What the engine start does with the settings: load, fall back, record the launch, save.
    UserSettings start(UserSettingsStore& store) {
        // A load that gives nothing is replaced by defaults as a whole. A load in which single
        // sections failed still has a value, with defaults in those sections.
        UserSettings settings = store.new_from_sql().value_or(UserSettings{});
        record_launch(settings.meta, "3.0.0", "42", LAUNCH_AT);
        // The result is dropped on purpose: the tests judge a start by the rows it leaves.
        store.save_user_settings(settings);
        return settings;
    }

    // Declared before the pool, because the pool is opened from its path and members are destroyed
    // in reverse order: the fixture lets go of the pool first, then of the folder.
    StoreTestFolder folder;
    // The engine's own waits: the eight saves of a start queue for the write lock.
    std::shared_ptr<db::SqlitePool> pool = db::open_store(folder.path());
};

TEST_F(UserSettingsStoring, FirstStartUsesDefaultsAndStoresAllEightSections) {
    CaptureLogs logs(Level::debug);
    UserSettingsStore store(*pool);
    // The database has no rows yet, and a load that finds no section at all gives nullopt instead
    // of a set of defaults.
    EXPECT_EQ(store.new_from_sql(), std::nullopt);
    EXPECT_THAT(logs.messages(TARGET), Contains("new_from_sql get settings FAIL"));

    UserSettings settings = start(store);
    EXPECT_EQ(settings.meta.launched_times, 1u);
    EXPECT_EQ(settings.meta.host_app_version_first_launch, "3.0.0 (42)");
    EXPECT_EQ(settings.meta.time_first_launch, "2025-03-04T05:00:00+00:00");
    for (const char* key : ALL_KEYS) EXPECT_TRUE(stored(key).has_value()) << key;
    // The launch record touches the meta section alone, so the general row must be the plain
    // defaults, while the meta row must hold the recorded launch.
    EXPECT_EQ(stored("_general_settings"), section_text(GeneralSettings{}));
    EXPECT_EQ(stored("_meta_settings"), section_text(settings.meta));
}

TEST_F(UserSettingsStoring, NextStartLoadsEverySectionAndMovesOnlyTheLastLaunch) {
    {
        // The first store lives in its own scope, so what it remembered is gone and the second
        // store can know the settings from the rows alone.
        UserSettingsStore first(*pool);
        UserSettings settings = start(first);
        settings.feedback.username = "Ada";
        first.save(settings.feedback);
    }
    CaptureLogs logs(Level::debug);
    UserSettingsStore store(*pool);
    auto loaded = store.new_from_sql();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_THAT(logs.messages(TARGET), Contains("new_from_sql get settings SUCCESS"));
    EXPECT_EQ(loaded->feedback.username, "Ada");

    // This works on the loaded copy and saves nothing. The stored count was 1 from the first
    // start, so it becomes 2, and the first version and time show that they came back from the
    // row.
    record_launch(loaded->meta, "3.1.0", "50", LAUNCH_AT + std::chrono::hours(24));
    EXPECT_EQ(loaded->meta.launched_times, 2u);
    EXPECT_EQ(loaded->meta.host_app_version_first_launch, "3.0.0 (42)");
    EXPECT_EQ(loaded->meta.time_first_launch, "2025-03-04T05:00:00+00:00");
    EXPECT_EQ(loaded->meta.host_app_version_last_launch, "3.1.0 (50)");
    EXPECT_EQ(loaded->meta.time_last_launch, "2025-03-05T05:00:00+00:00");
}

// One stored row, then a start: what the row holds after the start's save, and whether the
// row was kept because it could not be read.
struct StartCase {
    std::string name;
    std::string key;
    std::string stored;
    std::string after_start;  // empty: the stored text as it was
    // What is_held must say for the key after the start: true when the text could not be read and
    // the start's save passed the row over.
    bool held = false;
};
// Adds the stored text to the name, so a failing case shows its input as well.
void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name << ": " << c.stored;
}

class StartWithStoredRow : public UserSettingsStoring,
                           public ::testing::WithParamInterface<StartCase> {};

// The row is in place before the store loads, then a whole start runs over it. An empty
// after_start stands for the stored text itself, so the unreadable cases compare the row with what
// was put there. The last loop shows that one held row does not keep the other seven sections from
// being stored.
TEST_P(StartWithStoredRow, MergesOverDefaultsOrKeepsTheUnreadableText) {
    const StartCase& c = GetParam();
    put(c.key, c.stored);
    UserSettingsStore store(*pool);
    start(store);
    EXPECT_EQ(stored(c.key), c.after_start.empty() ? c.stored : c.after_start);
    EXPECT_EQ(store.is_held(c.key), c.held);
    for (const char* key : ALL_KEYS) EXPECT_TRUE(stored(key).has_value()) << key;
}

// Compared as exact text, so the order of the members counts: it is the order in which the store
// writes them.
const std::string GENERAL_ALL_TRUE =
    R"({"is_start_at_login":true,"is_allow_send_usage":true,"is_check_beta_update":true,)"
    R"("is_auto_check_updates":true,"is_auto_send_crash_report_in_silent":true})";

// Starts from the default hotkey section and replaces two members, so the expected text follows
// the defaults of the others. Both arguments are JSON text, not plain names.
std::string hotkey_text(std::string_view active, std::string_view custom) {
    Json value = section_to_value(HotkeySettings{});
    value["active_key_scheme_names"] = Json::parse(active);
    value["custom_key_schemes"] = Json::parse(custom);
    return value.dump();
}
// Goes into the stored rows and, through hotkey_text, into the expected ones, so the scheme has to
// survive reading and writing unchanged.
constexpr std::string_view MINE =
    R"([{"name_id":"mine","desc":"","version":"V20240427","effective_scopes":["Global"],)"
    R"("scheme_type":"Custom","key_settings":[[[0,[57]],"Delete",[]]],"extra_modifier_keys":[57]}])";

// The first six cases can be read and are written back in full: a missing is_auto_check_updates
// becomes false, an unknown member goes, and a launched_times of 9 becomes 10. Null is accepted
// for the first version, yet a string for a boolean makes the whole row unreadable. Those rows
// expect "" and true. Strings with a version such as "2.9 (1)" use the j delimiter, because the
// parenthesis and quote after the 1 would end a plain raw string. The case names become test
// names, so they keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    UserSettings, StartWithStoredRow,
    ::testing::Values(
        StartCase{"older_text_without_a_field_takes_its_default", "_general_settings",
                  R"({"is_start_at_login":true,"is_allow_send_usage":false,)"
                  R"("is_check_beta_update":true,"is_auto_send_crash_report_in_silent":true})",
                  R"({"is_start_at_login":true,"is_allow_send_usage":false,)"
                  R"("is_check_beta_update":true,"is_auto_check_updates":false,)"
                  R"("is_auto_send_crash_report_in_silent":true})"},
        StartCase{"extra_member_is_dropped", "_general_settings",
                  R"({"is_start_at_login":true,"is_allow_send_usage":true,"gone":[1],)"
                  R"("is_check_beta_update":true,"is_auto_check_updates":true,)"
                  R"("is_auto_send_crash_report_in_silent":true})",
                  GENERAL_ALL_TRUE},
        StartCase{"duplicate_member_last_value_wins", "_general_settings",
                  R"({"is_start_at_login":false,"is_allow_send_usage":true,)"
                  R"("is_check_beta_update":true,"is_auto_check_updates":true,)"
                  R"("is_auto_send_crash_report_in_silent":true,"is_start_at_login":true})",
                  GENERAL_ALL_TRUE},
        StartCase{"stored_built_in_schemes_never_count", "_hotkey_settings",
                  R"({"active_key_scheme_names":["mine"],"custom_key_schemes":)" +
                      std::string(MINE) + R"(,"built_in_key_schemes":[]})",
                  hotkey_text(R"(["mine"])", MINE)},
        StartCase{"hotkey_without_active_names_takes_the_default_list", "_hotkey_settings",
                  R"({"custom_key_schemes":)" + std::string(MINE) + "}",
                  hotkey_text(R"(["dravel_2_0_win"])", MINE)},
        StartCase{
            "meta_with_null_first_version_gets_the_current_one", "_meta_settings",
            R"j({"host_app_version_first_launch":null,"host_app_version_last_launch":"2.9 (1)",)j"
            R"("time_first_launch":"2020-01-01T00:00:00+00:00","time_last_launch":"x",)"
            R"("launched_times":9,"is_develop_mode":true,)"
            R"("latest_crash_report_get_on_app_launch":"",)"
            R"("latest_crash_report_get_on_feedback_send":""})",
            R"j({"host_app_version_first_launch":"3.0.0 (42)",)j"
            R"j("host_app_version_last_launch":"3.0.0 (42)",)j"
            R"("time_first_launch":"2020-01-01T00:00:00+00:00",)"
            R"("time_last_launch":"2025-03-04T05:00:00+00:00","launched_times":10,)"
            R"("is_develop_mode":true,"latest_crash_report_get_on_app_launch":"",)"
            R"("latest_crash_report_get_on_feedback_send":""})"},
        // Unreadable rows stay as they are, whatever the start saves.
        StartCase{"string_for_a_boolean", "_general_settings",
                  R"({"is_start_at_login":"yes","is_allow_send_usage":true,)"
                  R"("is_check_beta_update":true,"is_auto_check_updates":true,)"
                  R"("is_auto_send_crash_report_in_silent":true})",
                  "", true},
        StartCase{"hud_string", "_hud_settings", R"({"sequence_trace_show_menu":"no"})", "", true},
        StartCase{"meta_negative_count_despite_the_new_launch", "_meta_settings",
                  R"({"launched_times":-1})", "", true},
        StartCase{"array", "_general_settings", "[]", "", true},
        StartCase{"number", "_clipboard_settings", "3", "", true},
        StartCase{"null", "_cheat_sheet_settings", "null", "", true},
        StartCase{"empty_text", "_feedback_settings", "", "", true},
        StartCase{"no_json", "_window_binding_settings", "{is_launch", "", true}),
    [](const auto& info) { return info.param.name; });

TEST_F(UserSettingsStoring, OneUnreadableSectionKeepsTheOthersAndItsTextUntilItChanges) {
    put("_hotkey_settings", hotkey_text(R"(["mine"])", MINE));
    // 4294967296 is 2 to the power of 32, one more than a u32 can hold. The two thumbnail sizes
    // are readable but differ from the defaults, which shows below whether any part of the row was
    // used.
    put("_clipboard_settings",
        R"({"max_history_size":4294967296,"thumbnail_width":1,"thumbnail_height":1})");
    CaptureLogs logs(Level::debug);
    UserSettingsStore store(*pool);

    UserSettings settings = start(store);
    EXPECT_EQ(settings.hotkey.active_key_scheme_names, std::vector<std::string>{"mine"});
    ASSERT_EQ(settings.hotkey.custom_key_schemes.size(), 1u);
    // One bad member costs the whole section: the readable sizes of 1 are not taken over either.
    EXPECT_EQ(settings.clipboard, ClipboardSettings{});
    EXPECT_THAT(logs.messages(TARGET),
                Contains("_clipboard_settings could not be loaded (unreadable), using its "
                         "defaults and keeping the stored text -> invalid value: integer "
                         "`4294967296`, expected u32"));
    EXPECT_THAT(logs.messages(TARGET), Contains("new_from_sql get settings SUCCESS"));
    // The start has already saved by now, so the old number in the row shows that the defaults
    // were not written over it.
    EXPECT_THAT(stored("_clipboard_settings").value_or(""), HasSubstr("4294967296"));

    settings.clipboard.max_history_size = 20;  // the user changes the section
    store.save(settings.clipboard);
    // The change ends the hold and the full section is written. The sizes are the defaults 100 and
    // 32 and not the stored 1, since the change was made on top of the defaults.
    EXPECT_EQ(stored("_clipboard_settings"),
              R"({"max_history_size":20,"thumbnail_width":100,"thumbnail_height":32})");
    EXPECT_FALSE(store.is_held("_clipboard_settings"));
    // While the row was held, saving these same defaults left it alone. With the hold gone they
    // differ from the stored 20, so they are written.
    settings.clipboard = ClipboardSettings{};  // and back: now that is a change like any other
    store.save(settings.clipboard);
    EXPECT_EQ(stored("_clipboard_settings"), section_text(ClipboardSettings{}));
}

TEST_F(UserSettingsStoring, LockedDatabaseAtStartRunsOnDefaultsAndOverwritesNothing) {
    UserSettings mine;
    mine.general.is_start_at_login = true;
    mine.feedback.username = "Ada";
    // A store of its own, gone after this line. Its rows are the ones that must survive the locked
    // start.
    UserSettingsStore(*pool).save_user_settings(mine);

    auto other = db::SqliteConnection::open(folder.database(), db::OpenMode::existing,
                                            std::chrono::milliseconds(0));
    // The exclusive lock keeps out readers as well, so the load fails with code 5 (busy) and not
    // just a later save.
    ASSERT_TRUE(other->exec_script("BEGIN EXCLUSIVE").has_value());
    CaptureLogs logs(Level::warn);
    // A separate pool with short waits. The fixture's pool would wait far longer for the lock
    // before giving up.
    auto quick = db::SqlitePool::open(folder.database(), QUICK);
    ASSERT_TRUE(quick.has_value());
    UserSettingsStore store(**quick);
    auto loaded = store.new_from_sql();
    EXPECT_EQ(loaded, std::nullopt);
    EXPECT_THAT(logs.messages(TARGET),
                Contains("_general_settings could not be loaded (store_error), using its "
                         "defaults and keeping the stored text -> (code: 5) database is locked"));
    // Released before the save, so the save could go through. The rows then survive because the
    // store holds them, not because the database is still locked.
    ASSERT_TRUE(other->exec_script("COMMIT").has_value());

    UserSettings defaults;
    record_launch(defaults.meta, "3.0.0", "42", LAUNCH_AT);
    store.save_user_settings(defaults);  // the start's save, once the lock is gone
    EXPECT_EQ(stored("_general_settings"), section_text(mine.general));
    EXPECT_EQ(stored("_feedback_settings"), section_text(mine.feedback));
    // The launch record changed the meta section, but that does not end a hold: the row keeps its
    // earlier text and this launch is not counted there.
    EXPECT_EQ(stored("_meta_settings"), section_text(mine.meta));
}

TEST_F(UserSettingsStoring, FileThatIsNoDatabaseRunsOnDefaultsAndStaysAsItWas) {
    const std::string text = "not a database";
    // Overwrites the database that the fixture's pool has created, so the file exists but cannot
    // be opened as one.
    dravel_test::write_file(folder.database(), text);
    auto broken = db::open_store(folder.path(), QUICK);
    CaptureLogs logs(Level::error);
    UserSettingsStore store(*broken);
    // The pool itself can still be had from such a file. The trouble shows up in the load, which
    // ends in nullopt like an empty database.
    EXPECT_EQ(store.new_from_sql(), std::nullopt);
    // All sections are still at the defaults they fell back to, so the save tries no write and
    // logs no error.
    store.save_user_settings(UserSettings{});
    EXPECT_THAT(logs.messages(TARGET), ::testing::IsEmpty())
        << "nothing was read, so nothing is written over";
    EXPECT_EQ(dravel_test::read_file(folder.database()), text);
}

TEST_F(UserSettingsStoring, MissingFolderRunsOnDefaultsAndLogsEachFailedSave) {
    // The pool comes back even though its folder does not exist; each use of it then fails with
    // code 14.
    auto missing = db::open_store(folder.path() / "gone", QUICK);
    UserSettingsStore store(*missing);
    EXPECT_EQ(store.new_from_sql(), std::nullopt);
    CaptureLogs logs(Level::error);
    GeneralSettings changed;
    changed.is_start_at_login = true;  // a change the user made: its save is tried and fails
    const auto saved = store.save(changed);
    ASSERT_FALSE(saved.has_value()) << "the caller learns of it, to answer the page";
    EXPECT_FALSE(saved.error().message.empty());
    UserSettings all;
    all.general = changed;
    // The save of all sections reports the failure too, although one of them is the only one that
    // differs from the defaults.
    EXPECT_FALSE(store.save_user_settings(all).has_value());
    // Drops the messages of the two saves above, so the comparison below sees exactly one save.
    logs.clear();
    (void)store.save(changed);
    EXPECT_EQ(logs.messages(TARGET),
              std::vector<std::string>{"save into kv_storage FAIL, key -> _general_settings, "
                                       "value -> " +
                                       section_text(changed) +
                                       ", err -> (code: 14) unable to open database file"});
    // Neither opening the pool nor the failed saves may create the folder.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "gone"));

    // A large value shows its first 200 characters only; a character of two bytes is not cut.
    FeedbackSettings large;
    // The two-byte character sits behind 300 others, far past the cut. It makes the text longer in
    // bytes than in characters without touching the part that is logged.
    large.username = std::string(300, 'x') + "é";
    const std::string text = section_text(large);
    ASSERT_GT(text.size(), 200u);
    logs.clear();
    store.save(large);
    EXPECT_EQ(logs.messages(TARGET),
              std::vector<std::string>{"save into kv_storage FAIL, key -> _feedback_settings, "
                                       "value -> " +
                                       text.substr(0, 200) +
                                       "…, err -> (code: 14) unable to open database file"});
    FeedbackSettings wide;
    wide.username = std::string(300, 'x');
    const std::string wide_text = section_text(wide);
    const std::size_t x_at = wide_text.find('x');
    // x_at is where the name starts in the text, so index 199 - x_at of the name lands on byte
    // 199. If the name began at byte 13, that would be index 186. One byte is replaced by two
    // there, right across a cut made after 200 bytes.
    wide.username.replace(199 - x_at, 1, "é");  // the 200th character takes two bytes
    logs.clear();
    store.save(wide);
    // 199 characters of one byte and one of two make 201 bytes, so a limit counted in characters
    // logs 201 bytes here.
    EXPECT_EQ(logs.messages(TARGET),
              std::vector<std::string>{"save into kv_storage FAIL, key -> _feedback_settings, "
                                       "value -> " +
                                       section_text(wide).substr(0, 201) +
                                       "…, err -> (code: 14) unable to open database file"});
}

// The database header's change counter: one more for every write transaction that committed.
std::uint32_t write_transactions(const std::filesystem::path& database) {
    // The header is the first 100 bytes of the file, and the counter is the big-endian number in
    // bytes 24 to 27. It follows each commit only while commits go straight into this file; with a
    // write-ahead log it would not.
    const std::string header = dravel_test::read_file(database).substr(0, 100);
    std::uint32_t counter = 0;
    // Takes the highest byte first: 0, 0, 1, 2 gives 258. Without the cast to unsigned char, a
    // byte of 0x80 or more could be negative and would set all the bits above it.
    for (int i = 24; i < 28; ++i)
        counter = (counter << 8) | static_cast<unsigned char>(header[static_cast<std::size_t>(i)]);
    return counter;
}

TEST_F(UserSettingsStoring, StartWritesWhatChangedInOneTransactionAndNothingWhenNothingDid) {
    {
        UserSettingsStore first(*pool);
        // Read after the pool has been opened, so writes made while setting up the database are
        // not counted.
        const std::uint32_t before = write_transactions(folder.database());
        start(first);
        EXPECT_EQ(write_transactions(folder.database()), before + 1)
            << "the first start stores all eight sections in one transaction";
    }
    UserSettingsStore store(*pool);
    UserSettings settings = store.new_from_sql().value();
    const std::string general = stored("_general_settings").value();
    // Changes the meta section alone, so one write is expected and the general row must keep its
    // text.
    record_launch(settings.meta, "3.1.0", "50", LAUNCH_AT + std::chrono::hours(24));
    std::uint32_t before = write_transactions(folder.database());
    ASSERT_TRUE(store.save_user_settings(settings).has_value());
    EXPECT_EQ(write_transactions(folder.database()), before + 1) << "the launch record alone";
    EXPECT_EQ(stored("_meta_settings"), section_text(settings.meta));
    EXPECT_EQ(stored("_general_settings"), general);

    before = write_transactions(folder.database());
    // The same settings again. The store must have noted what the last save wrote; if it still
    // compared with the loaded rows, the launch record would be written a second time.
    ASSERT_TRUE(store.save_user_settings(settings).has_value());
    EXPECT_EQ(write_transactions(folder.database()), before) << "nothing changed: no write";

    settings.general.is_start_at_login = true;
    // Flipped instead of set, so it is a change whatever the default is.
    settings.hud.sequence_trace_show_menu = !settings.hud.sequence_trace_show_menu;
    ASSERT_TRUE(store.save_user_settings(settings).has_value());
    // The counter read above is still the right base, because the save in between wrote nothing.
    EXPECT_EQ(write_transactions(folder.database()), before + 1) << "two sections, one write";
    EXPECT_EQ(stored("_general_settings"), section_text(settings.general));
    EXPECT_EQ(stored("_hud_settings"), section_text(settings.hud));
}

// The second store has to load while the database is free and save while it is locked. If its load
// failed, the rows would be held, the save would skip them and there would be no error to see.
// That is why the lock is taken, released and taken again.
TEST_F(UserSettingsStoring, FailedTransactionStoresNoneOfItsSectionsAndLogsEach) {
    UserSettingsStore store(*pool);
    UserSettings settings = start(store);
    const std::string general = stored("_general_settings").value();
    auto other = db::SqliteConnection::open(folder.database(), db::OpenMode::existing,
                                            std::chrono::milliseconds(0));
    ASSERT_TRUE(other->exec_script("BEGIN EXCLUSIVE").has_value());
    auto quick = db::SqlitePool::open(folder.database(), QUICK);
    ASSERT_TRUE(quick.has_value());
    UserSettingsStore locked(**quick);
    ASSERT_TRUE(other->exec_script("COMMIT").has_value());
    ASSERT_TRUE(locked.new_from_sql().has_value());
    ASSERT_TRUE(other->exec_script("BEGIN EXCLUSIVE").has_value());

    // Two changed sections in one transaction. The failure is logged once for each of them, in
    // section order, and the six unchanged sections stay out of the log.
    settings.general.is_start_at_login = true;
    settings.feedback.username = "Ada";
    CaptureLogs logs(Level::error);
    EXPECT_FALSE(locked.save_user_settings(settings).has_value());
    ASSERT_TRUE(other->exec_script("COMMIT").has_value());
    EXPECT_EQ(logs.messages(TARGET),
              (std::vector<std::string>{
                  "save into kv_storage FAIL, key -> _general_settings, value -> " +
                      section_text(settings.general) + ", err -> (code: 5) database is locked",
                  "save into kv_storage FAIL, key -> _feedback_settings, value -> " +
                      section_text(settings.feedback) + ", err -> (code: 5) database is locked"}));
    // Read after the lock is gone, since the fixture's pool could not read the row before that.
    EXPECT_EQ(stored("_general_settings"), general);

    // A failed save must not count as stored. If the store had noted the new values, this call
    // would see no change and the rows would keep their old text.
    ASSERT_TRUE(locked.save_user_settings(settings).has_value()) << "tried again once free";
    EXPECT_EQ(stored("_general_settings"), section_text(settings.general));
    EXPECT_EQ(stored("_feedback_settings"), section_text(settings.feedback));
}

TEST_F(UserSettingsStoring, TextThatIsNoUtf8IsNotStoredAndTheOldTextStays) {
    UserSettingsStore store(*pool);
    FeedbackSettings good;
    good.username = "Ada";
    store.save(good);
    FeedbackSettings bad;
    // The bytes 0xff and 0xfe occur nowhere in UTF-8, so the section cannot be turned into JSON
    // text. The save fails before there is anything to write.
    bad.username = "\xff\xfe";
    CaptureLogs logs(Level::error);
    store.save(bad);
    ASSERT_EQ(logs.messages(TARGET).size(), 1u);
    EXPECT_THAT(logs.messages(TARGET)[0], HasSubstr("json stringify FAIL, self -> "));
    // The message names the stringify step and not the database, and the row still holds the text
    // of the good save.
    EXPECT_EQ(stored("_feedback_settings"), section_text(good));
}

// Runs a task on the runtime and blocks the test thread until its result is there. It also serves
// tasks without a result, since returning a void expression is allowed. The wait is checked with
// EXPECT because ASSERT cannot be used in a function that returns a value.
template <class T>
T await(velto_lib::async::Runtime& runtime, velto_lib::async::Task<T> task) {
    auto done = runtime.spawn_future(std::move(task));
    EXPECT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    return done.get();
}

TEST_F(UserSettingsStoring, WritersSaveWhatTheyChangedBeforeReleasingTheLock) {
    velto_lib::async::Runtime runtime(2);
    UserSettingsStore store(*pool);
    auto live = make_live_settings(UserSettings{});

    // The callback's return value says whether it changed anything. With false there is no save,
    // and as no start ran on this database, the row does not even exist afterwards.
    const bool unchanged =
        await(runtime, change_section<GeneralSettings>(
                           *live, [](GeneralSettings&) { return false; }, store));
    EXPECT_FALSE(unchanged);
    EXPECT_EQ(stored("_general_settings"), std::nullopt);

    const bool changed = await(runtime, change_section<GeneralSettings>(
                                            *live,
                                            [](GeneralSettings& g) {
                                                g.is_start_at_login = true;
                                                return true;
                                            },
                                            store));
    EXPECT_TRUE(changed);
    // The row is read as soon as the task is done, so the save has to be part of the task and not
    // something left running behind it.
    EXPECT_THAT(stored("_general_settings").value_or(""), HasSubstr(R"("is_start_at_login":true)"));

    UserSettings replacement;
    replacement.hud.sequence_trace_show_menu = false;
    // Set to the opposite first, so the false below can only come from replace_settings.
    SEQUENCE_TRACE_SHOW_MENU.store(true);
    await(runtime, replace_settings(*live, replacement, store));
    EXPECT_FALSE(SEQUENCE_TRACE_SHOW_MENU.load());
    EXPECT_EQ(stored("_hud_settings"), R"({"sequence_trace_show_menu":false})");
    // The replacement carries a default general section, and it takes the place of the login
    // setting stored a moment ago: the settings are replaced as a whole, not merged.
    EXPECT_EQ(stored("_general_settings"), section_text(GeneralSettings{}));
    // The read is tried without waiting, so it also shows that the writer has released the lock by
    // the time its task ends.
    EXPECT_EQ(live->try_read().value()->hud.sequence_trace_show_menu, false);
}

}  // namespace
}  // namespace velto_engine::settings
