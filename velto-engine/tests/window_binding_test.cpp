/*
 * Exercises the service that keeps the window bindings in memory: binding a window to a slot, and
 * taking the key sets of the slots from the active key scheme. The first tests run the real
 * service on a runtime with a store behind it, calling it directly or sending it events, and then
 * compare the table in memory with the stored text. The parameterized cases call
 * apply_active_key_scheme on a plain table, with no service or store. The two sources meet in one
 * slot: a bind changes the window and saves the whole table, a scheme changes key sets and saves
 * nothing.
 */
#include "velto-engine/key_action/window_binding.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "velto-engine/db/sqlite_manager.hpp"
#include "velto-engine/tests/store_test_folder.hpp"
#include "velto-lib/tests/async/async_test_support.hpp"

namespace velto_engine::key_action {
namespace {

using event_emitter::KeySet2ActionMap;
using test::StoreTestFolder;
using velto_lib::async::Runtime;
using velto_lib::async::test_support::run;
using velto_lib::key::TriggerKind;
using velto_lib::key::VirtualKey;
using velto_lib::scheme::HotkeyAction;
using velto_lib::scheme::HotkeySetting;
using velto_platform::application::Application;

// Three different key sets, so that a toggle key set and a binding key set that got swapped would
// not compare equal.
const KeySet CAPS_1{VirtualKey::ANSI_1, {VirtualKey::CapsLock}};
const KeySet CAPS_2{VirtualKey::ANSI_2, {VirtualKey::CapsLock}};
const KeySet SHIFT_2{VirtualKey::ANSI_2, {VirtualKey::Shift}};

Window window(std::uint64_t id, std::string title) {
    return Window{id, std::move(title), Application{42, "", "C:\\notes.exe", "Notes"}};
}

// For the two window actions, the first parameter is the slot number.
HotkeySetting setting(const KeySet& keys, HotkeyAction action, std::vector<Json> params) {
    return HotkeySetting{keys, action, std::move(params)};
}

// Builds a scheme whose settings are all under KeyDown; the other two trigger kinds are present
// but empty. Settings are filed by key set, so a second one with the same keys would replace the
// first, and a case needs different keys for each setting.
KeySet2ActionMap map_of(std::vector<HotkeySetting> settings) {
    KeySet2ActionMap map{
        {TriggerKind::KeyDown, {}}, {TriggerKind::Tap, {}}, {TriggerKind::LongPress, {}}};
    // The key set can be read from s in the same statement that moves it: std::move is only a
    // cast, and the contents leave s in the assignment, after the map entry has been looked up.
    for (auto& s : settings) map[TriggerKind::KeyDown][s.key_set] = std::move(s);
    return map;
}

class WindowBindingService : public ::testing::Test {
  protected:
    // Gives "" both for a missing row and for a failed read, so an empty result means that no text
    // could be seen.
    std::string stored() {
        return db::kv_get(*pool, WINDOW_BINDING_DATA_KEY).value_or(std::nullopt).value_or("");
    }
    // Copies the table while holding its lock, so a test can look at the result at leisure while
    // the service goes on working.
    WindowBindingData table() {
        return run(runtime, [](WindowBinding& b) -> velto_lib::async::Task<WindowBindingData> {
            co_return *co_await b.table().lock();
        }(service));
    }
    void bind(std::uint64_t slot, Window w) {
        run(runtime, service.save_binding_data(std::move(w), slot));
    }

    // The order matters: the pool is opened in the folder, and the service is handed the pool, so
    // each must be built before the one that uses it.
    StoreTestFolder folder;
    std::shared_ptr<db::SqlitePool> pool = db::open_store(folder.path());
    Runtime runtime{2};
    WindowBinding service{WindowBindingData{}, pool};
};

TEST_F(WindowBindingService, RebindingASlotReplacesOnlyItsWindowAndSavesTheTable) {
    {
        // Key sets are put into the table directly under its lock, because a bind passes only a
        // window and a slot and could not set them.
        WindowBindingData with_keys;
        with_keys.id_to_binding_window[1] = BindingWindow{1, std::nullopt, CAPS_1, SHIFT_2};
        run(runtime, [](WindowBinding& b, WindowBindingData d) -> velto_lib::async::Task<void> {
            *co_await b.table().lock() = std::move(d);
        }(service, with_keys));
    }
    bind(1, window(100, "first"));
    // The second bind must overwrite id 100 with 200 in the same slot, leaving one entry with both
    // key sets as they were. The stored text shows the new window only, without the key sets.
    bind(1, window(200, "second"));
    const auto data = table();
    ASSERT_EQ(data.id_to_binding_window.size(), 1u);
    const auto& slot = data.id_to_binding_window.at(1);
    EXPECT_EQ(slot.window, window(200, "second"));
    EXPECT_EQ(slot.toggle_keyset, CAPS_1);
    EXPECT_EQ(slot.binding_keyset, SHIFT_2);
    EXPECT_EQ(stored(), R"({"id_to_binding_window":{"1":{"binding_id":1,"window":{"id":200,)"
                        R"("title":"second","app":{"pid":42,"bundle_id":"","path":"C:\\notes.exe",)"
                        R"("name":"Notes"}}}}})");
}

TEST_F(WindowBindingService, SlotsMadeByASchemeAreStoredWithTheNextBind) {
    auto map = std::make_shared<const KeySet2ActionMap>(
        map_of({setting(CAPS_2, HotkeyAction::ActivateWindow, {Json(3)})}));
    auto bus = std::make_unique<event_emitter::EventEmitter>();
    // The receiver is taken before the first emit, so that the events sent below have somewhere to
    // arrive.
    auto stream = event_emitter::take_receiver(*bus, event_emitter::EventKind::AppStatusChanged);
    runtime.spawn("test", service.handle_events(std::move(stream)));
    // An event the service has no use for goes first, to show that its loop carries on to the
    // scheme update behind it.
    event_emitter::emit(
        *bus, {event_emitter::ServiceReady{"other"}, event_emitter::EventKind::AppStatusChanged});
    event_emitter::emit(*bus, {event_emitter::ActiveKeySchemeUpdated{map},
                               event_emitter::EventKind::AppStatusChanged});
    // The events are handled on the runtime, not in this thread, so the test looks again every 10
    // ms. 500 tries make about five seconds, after which the check below fails instead of the test
    // hanging.
    for (int i = 0; i < 500 && !table().id_to_binding_window.contains(3); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(table().id_to_binding_window.at(3), (BindingWindow{3, std::nullopt, CAPS_2, {}}));
    EXPECT_EQ(stored(), "") << "a key-scheme update alone writes nothing";

    // Binding slot 1 writes the whole table, so slot 3, known until now only in memory, reaches
    // the store too, with a null window.
    bind(1, window(7, "t"));
    EXPECT_EQ(stored(), R"({"id_to_binding_window":{"1":{"binding_id":1,"window":{"id":7,)"
                        R"("title":"t","app":{"pid":42,"bundle_id":"","path":"C:\\notes.exe",)"
                        R"("name":"Notes"}}},"3":{"binding_id":3,"window":null}}})");

    // A null map stands for no active scheme. The slot the scheme made is not removed; it only
    // loses its key set.
    event_emitter::emit(*bus, {event_emitter::ActiveKeySchemeUpdated{nullptr},
                               event_emitter::EventKind::AppStatusChanged});
    for (int i = 0; i < 500 && table().id_to_binding_window.at(3).toggle_keyset; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(table().id_to_binding_window.at(3), (BindingWindow{3, std::nullopt, {}, {}}));
}

// One scheme and the whole table expected after it, so a slot created or changed by mistake fails
// the case as well.
struct SchemeCase {
    std::string name;
    std::vector<HotkeySetting> settings;  // empty with `no_map`: no active scheme
    bool no_map = false;
    std::map<std::uint64_t, BindingWindow> expected;
};
void PrintTo(const SchemeCase& c, std::ostream* os) {
    *os << c.name;
}

// The table before each case: slot 2 bound, with key sets from an earlier scheme.
const BindingWindow SLOT_2{2, window(9, "bound"), CAPS_2, SHIFT_2};

class ActiveKeySchemeUpdate : public ::testing::TestWithParam<SchemeCase> {};

TEST_P(ActiveKeySchemeUpdate, SetsTheKeySetsOfTheNamedSlots) {
    WindowBindingData data;
    data.id_to_binding_window[2] = SLOT_2;
    const auto map = map_of(GetParam().settings);
    // Null and an empty map are different inputs: null clears key sets, while an empty map changes
    // nothing.
    apply_active_key_scheme(data, GetParam().no_map ? nullptr : &map);
    EXPECT_EQ(data.id_to_binding_window, GetParam().expected);
}

// ActivateWindow sets the toggle key set and BindWindow the binding one, each leaving the other
// alone: CAPS_1 for slot 2 replaces CAPS_2 while SHIFT_2 stays. Json(5) and Json(5u) name the same
// slot, and the extra "x" is ignored. A slot must be a non-negative integer value: -1, 2.5, "2", a
// missing parameter and even 2.0 name none, so slot 2 is left as it was.
INSTANTIATE_TEST_SUITE_P(
    WindowBinding, ActiveKeySchemeUpdate,
    ::testing::Values(
        SchemeCase{"activate_and_bind_keys_of_a_new_slot",
                   {setting(CAPS_1, HotkeyAction::ActivateWindow, {Json(5), Json("x")}),
                    setting(SHIFT_2, HotkeyAction::BindWindow, {Json(5u)})},
                   false,
                   {{2, SLOT_2}, {5, BindingWindow{5, std::nullopt, CAPS_1, SHIFT_2}}}},
        SchemeCase{"bound_slot_keeps_its_window",
                   {setting(CAPS_1, HotkeyAction::ActivateWindow, {Json(2)})},
                   false,
                   {{2, BindingWindow{2, SLOT_2.window, CAPS_1, SHIFT_2}}}},
        SchemeCase{"parameters_that_name_no_slot",
                   {setting(CAPS_1, HotkeyAction::ActivateWindow, {Json(-1)}),
                    setting(SHIFT_2, HotkeyAction::ActivateWindow, {Json(2.5)}),
                    setting(KeySet{VirtualKey::ANSI_1, {}}, HotkeyAction::BindWindow, {Json("2")}),
                    setting(KeySet{VirtualKey::ANSI_2, {}}, HotkeyAction::BindWindow, {}),
                    setting(KeySet{VirtualKey::ANSI_2, {VirtualKey::Option}},
                            HotkeyAction::BindWindow, {Json(2.0)})},
                   false,
                   {{2, SLOT_2}}},
        SchemeCase{"other_actions_are_ignored",
                   {setting(CAPS_1, HotkeyAction::ShowAppInfo, {Json(7)})},
                   false,
                   {{2, SLOT_2}}},
        SchemeCase{"a_scheme_without_the_slot_keeps_its_old_keys", {}, false, {{2, SLOT_2}}},
        SchemeCase{"no_scheme_clears_every_key_set_and_keeps_the_window",
                   {},
                   true,
                   {{2, BindingWindow{2, SLOT_2.window, {}, {}}}}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velto_engine::key_action
