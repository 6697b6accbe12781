/*
 * Checks how the table of window bindings becomes JSON text in one row of the key-value store, and
 * how that row becomes a table again. The fixture opens a store in a test folder; a test saves a
 * table or puts raw text into the row, loads it, and compares the text, the table or both. The
 * last two tests go past the plain result, to the message the reader gives and the lines a failed
 * save logs. Key sets are missing after a load because the text never holds them.
 */
#include "velto-engine/key_action/window_binding_data.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "velto-engine/db/sqlite_manager.hpp"
#include "velto-engine/tests/store_test_folder.hpp"
#include "velto-lib/json/json_parser.hpp"
#include "velto-lib/json/json_reader.hpp"
#include "velto-lib/log/capture_logs.hpp"

namespace velto_engine::key_action {
namespace {

using test::StoreTestFolder;
using velto_lib::key::VirtualKey;
using velto_platform::application::Application;

class WindowBindingDataStore : public ::testing::Test {
  protected:
    // Reads the raw text of the row without going through the loading code. A failed read and a
    // missing row both come back as nullopt, so a test that must tell them apart calls kv_get
    // itself.
    std::optional<std::string> stored() {
        return db::kv_get(*pool, WINDOW_BINDING_DATA_KEY).value_or(std::nullopt);
    }
    // Declared before the pool so that it is destroyed after it: members go in reverse order, and
    // the fixture gives up the database before the folder goes.
    StoreTestFolder folder;
    std::shared_ptr<db::SqlitePool> pool = db::open_store(folder.path());
};

TEST_F(WindowBindingDataStore, UnboundSlotIsWrittenCompactlyAndLoadsWithoutKeySets) {
    WindowBindingData data;
    // The key set given here is the toggle one, CapsLock with 7. It is filled in only so that its
    // absence from the text and from the loaded slot means something.
    data.id_to_binding_window[7] = BindingWindow{
        7, std::nullopt, KeySet{VirtualKey::ANSI_7, {VirtualKey::CapsLock}}, std::nullopt};
    save_window_binding_data(*pool, data);
    // The match is exact: no spaces, the slot number both as the member name "7" and as
    // binding_id, and an unbound window written as null instead of being left out.
    EXPECT_EQ(stored(), R"({"id_to_binding_window":{"7":{"binding_id":7,"window":null}}})");

    auto loaded = load_window_binding_data(*pool);
    ASSERT_TRUE(loaded.has_value());
    ASSERT_EQ(loaded->id_to_binding_window.size(), 1u);
    EXPECT_EQ(loaded->id_to_binding_window.at(7), (BindingWindow{7, std::nullopt, {}, {}}));
}

TEST_F(WindowBindingDataStore, BoundWindowsRoundTrip) {
    WindowBindingData data;
    // Slot 10 goes in before slot 2, yet the text below lists 2 first: slots are ordered as
    // numbers, while as strings "10" would come before "2". The id 0x1a2b is written in decimal,
    // 6699, and the title brings quotes and non-ASCII letters that must survive the trip.
    data.id_to_binding_window[10] =
        BindingWindow{10,
                      Window{0x1a2b, R"(Notes "draft" — ünïcode)",
                             Application{-4, "", R"(C:\Program Files\Notes\notes.exe)", "Notes"}},
                      std::nullopt, KeySet{VirtualKey::ANSI_0, {VirtualKey::CapsLock}}};
    // The pid is 2^53 + 1, which a double cannot hold. If numbers passed through a double on the
    // way, it would come back as 9007199254740992.
    data.id_to_binding_window[2] =
        BindingWindow{2, Window{1, "", Application{9007199254740993, "", "", ""}}, {}, {}};
    save_window_binding_data(*pool, data);
    EXPECT_EQ(stored(),
              R"({"id_to_binding_window":{"2":{"binding_id":2,"window":{"id":1,"title":"",)"
              R"("app":{"pid":9007199254740993,"bundle_id":"","path":"","name":""}}},)"
              R"("10":{"binding_id":10,"window":{"id":6699,"title":"Notes \"draft\" — ünïcode",)"
              R"("app":{"pid":-4,"bundle_id":"","path":"C:\\Program Files\\Notes\\notes.exe",)"
              R"("name":"Notes"}}}}})");

    auto loaded = load_window_binding_data(*pool);
    ASSERT_TRUE(loaded.has_value());
    data.id_to_binding_window[10].binding_keyset.reset();  // key sets stay in memory only
    EXPECT_EQ(*loaded, data);
}

// One row text and what loading makes of it. The result is compared as JSON text, so a case shows
// at a glance what was kept, filled in or dropped.
struct LoadCase {
    std::string name;
    std::optional<std::string> stored;  // none: no row
    std::optional<std::string> loaded;  // the table as written back; none: nothing loads
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.name;
}

class LoadStoredTable : public WindowBindingDataStore,
                        public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadStoredTable, GivesTheTableOrNothing) {
    if (GetParam().stored) {
        ASSERT_TRUE(db::kv_upsert(*pool, WINDOW_BINDING_DATA_KEY, *GetParam().stored));
    }
    auto loaded = load_window_binding_data(*pool);
    if (!GetParam().loaded) {
        // The message after << is evaluated only when the expectation fails, that is when a table
        // did load, so dereferencing it is valid there.
        EXPECT_FALSE(loaded.has_value()) << window_binding_data_to_value(*loaded).dump();
    } else {
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(window_binding_data_to_value(*loaded).dump(), *GetParam().loaded);
    }
    // Holds for refused rows too: text that cannot be read stays in the store as it was, and text
    // that loads in another form is not rewritten.
    EXPECT_EQ(stored(), GetParam().stored) << "loading never writes";
}

const std::string EMPTY = R"({"id_to_binding_window":{}})";
// A complete app, so that in the case using it the missing title is the only reason to refuse the
// window.
const std::string APP = R"({"pid":1,"bundle_id":"","path":"p","name":"n"})";

// A slot is keyed by its member name: "4" holding binding_id 9 loads as slot 4 and keeps the 9,
// while the unknown member "x" is dropped. Objects may also be arrays with the members in order,
// but then the length must fit: [1] is refused although an object may omit its window. The two
// large numbers are each one past the limit: 18446744073709551616 is 2^64 for the slot, and
// 9223372036854775808 is 2^63 for the pid.
INSTANTIATE_TEST_SUITE_P(
    WindowBinding, LoadStoredTable,
    ::testing::Values(
        LoadCase{"no_row", std::nullopt, std::nullopt},
        LoadCase{"array_is_no_object", "[]", std::nullopt},
        LoadCase{"no_json", "{id", std::nullopt},
        LoadCase{"object_without_the_table_is_empty", R"({"other":1})", EMPTY},
        LoadCase{"slot_without_window_is_unbound",
                 R"({"id_to_binding_window":{"3":{"binding_id":3}}})",
                 R"({"id_to_binding_window":{"3":{"binding_id":3,"window":null}}})"},
        LoadCase{"name_decides_the_slot",
                 R"({"id_to_binding_window":{"4":{"binding_id":9,"x":[]}}})",
                 R"({"id_to_binding_window":{"4":{"binding_id":9,"window":null}}})"},
        LoadCase{"array_forms", R"({"id_to_binding_window":{"5":[5,[8,"t",[-2,"","p","n"]]]}})",
                 R"({"id_to_binding_window":{"5":{"binding_id":5,"window":{"id":8,"title":"t",)"
                 R"("app":{"pid":-2,"bundle_id":"","path":"p","name":"n"}}}}})"},
        LoadCase{"word_as_slot", R"({"id_to_binding_window":{"one":{"binding_id":1}}})",
                 std::nullopt},
        LoadCase{"negative_slot", R"({"id_to_binding_window":{"-1":{"binding_id":1}}})",
                 std::nullopt},
        LoadCase{"fraction_slot", R"({"id_to_binding_window":{"1.5":{"binding_id":1}}})",
                 std::nullopt},
        LoadCase{"slot_above_u64",
                 R"({"id_to_binding_window":{"18446744073709551616":{"binding_id":1}}})",
                 std::nullopt},
        LoadCase{"member_given_twice",
                 R"({"id_to_binding_window":{"1":{"binding_id":1,"binding_id":2}}})", std::nullopt},
        LoadCase{"missing_binding_id", R"({"id_to_binding_window":{"1":{"window":null}}})",
                 std::nullopt},
        LoadCase{"window_without_title",
                 R"({"id_to_binding_window":{"1":{"binding_id":1,"window":{"id":1,"app":)" + APP +
                     "}}}}",
                 std::nullopt},
        LoadCase{"pid_above_i64",
                 R"({"id_to_binding_window":{"1":{"binding_id":1,"window":{"id":1,"title":"",)"
                 R"("app":{"pid":9223372036854775808,"bundle_id":"","path":"","name":""}}}}})",
                 std::nullopt},
        LoadCase{"short_array", R"({"id_to_binding_window":{"1":[1]}})", std::nullopt},
        LoadCase{"long_array", R"({"id_to_binding_window":{"1":[1,null,2]}})", std::nullopt}),
    [](const auto& info) { return info.param.name; });

// The load cases only show that such a row gives nothing; here the reason is checked as well.
// Parsing succeeds with the repeated member still in place, so it is the reader that refuses it.
TEST(ReadWindowBindingData, RefusesAMemberGivenTwice) {
    auto value = velto_lib::json::parse_for_reading(
        R"({"id_to_binding_window":{"1":{"binding_id":1,"binding_id":2}}})");
    ASSERT_TRUE(value.has_value());
    auto data = read_window_binding_data(*value);
    ASSERT_FALSE(data.has_value());
    EXPECT_EQ(data.error().message, "duplicate field `binding_id`");
}

TEST(WindowBindingSave, FailuresAreLoggedAndStoreNothing) {
    StoreTestFolder folder;
    // Nothing creates the folder "gone", so the database file cannot be opened. The save has no
    // result to check, which leaves the log as the place where the failure shows.
    auto missing = db::open_store(folder.path() / "gone");
    WindowBindingData data;
    data.id_to_binding_window[1] = BindingWindow{1, std::nullopt, {}, {}};
    // Capturing starts before the first save, so that both failures land in the same list in the
    // order they happen.
    velto_lib::log::CaptureLogs logs(velto_lib::log::Level::error);
    save_window_binding_data(*missing, data);

    auto pool = db::open_store(folder.path());
    data.id_to_binding_window[1].window = Window{1, "\xc3", {}};  // cut in the middle of a letter
    save_window_binding_data(*pool, data);
    // The fallback "?" keeps a failed read apart from a missing row: only a read that worked and
    // found no row equals nullopt.
    EXPECT_EQ(db::kv_get(*pool, WINDOW_BINDING_DATA_KEY).value_or("?"), std::nullopt);

    const auto lines = logs.messages("velto_engine::key_action::window_binding");
    // One line for each failed save. The first save got as far as the store, so its line quotes
    // the finished JSON; the second failed while making the text and never had any to store.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], R"(save into kv_storage FAIL, key -> _window_binding_data, value -> )"
                        R"({"id_to_binding_window":{"1":{"binding_id":1,"window":null}}})"
                        ", err -> (code: 14) unable to open database file");
    EXPECT_THAT(lines[1], ::testing::StartsWith("json stringify FAIL, self -> "));
}

}  // namespace
}  // namespace velto_engine::key_action
