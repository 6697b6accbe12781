/*
 * Checks how the action controller turns the hotkey settings into a current scheme and its key
 * map. Tests write into the fixture's live settings, then either call refresh_key_scheme directly
 * or let a started controller react to an event. Results are read back from the controller's
 * slots, the map cache, the event bus and the clipboard gate. Map building and scheme hashing are
 * tested as plain functions, without the fixture. The clipboard gate and the current keymap config
 * belong to the process, not to the fixture, so the test using them sets its own starting state.
 */
#include "velto-engine/key_action/action_controller.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "velto-engine/clipboard_monitor/clipboard_gate.hpp"
#include "velto-engine/config/config_state.hpp"
#include "velto-lib/json/json_parser.hpp"
#include "velto-lib/layer_schema/config_reader.hpp"
#include "velto-lib/tests/async/async_test_support.hpp"

namespace velto_engine::key_action {
namespace {

using velto_lib::async::test_support::run;
namespace async = velto_lib::async;
using event_emitter::EventKind;
using settings::UserSettings;
using velto_lib::key::KeySet;
using velto_lib::key::TriggerKind;
using velto_lib::key::VirtualKey;
using velto_lib::scheme::HotkeyAction;
using velto_lib::scheme::HotkeySchemeType;
using velto_lib::scheme::HotkeySetting;

// One of the two key sets that build_key_set_action_map adds by itself; the other is ANSI_K with
// the same modifiers. A scheme may bind it too, and then the scheme's action wins.
const KeySet HIDDEN_W{VirtualKey::ANSI_W,
                      {VirtualKey::Command, VirtualKey::Shift, VirtualKey::CapsLock,
                       VirtualKey::Option, VirtualKey::Control}};
const KeySet CAPS_H{VirtualKey::ANSI_H, {VirtualKey::CapsLock}};

// Builds a Custom scheme. Without a scope argument it applies globally, and without settings it
// binds nothing.
HotkeyScheme scheme(std::string name, std::vector<HotkeySetting> settings = {},
                    std::set<EffectiveScope> scopes = {EffectiveScope::global()}) {
    HotkeyScheme s;
    s.name_id = std::move(name);
    s.effective_scopes = std::move(scopes);
    s.scheme_type = HotkeySchemeType::Custom;
    s.key_settings = std::move(settings);
    return s;
}

HotkeySetting action(HotkeyAction a, KeySet keys = CAPS_H) {
    return HotkeySetting{std::move(keys), a, {}};
}

// A controller of its own: its bus, cache, settings and status.
class Controller : public ::testing::Test {
  protected:
    // The members declared further down are already constructed when this body runs. The
    // controller holds plain pointers to the fixture's bus and cache, so it must not be used after
    // the fixture is gone.
    Controller() {
        controller->user_settings = settings::make_live_settings(UserSettings{});
        controller->app_status = std::make_shared<async::RwLock<app::AppStatus>>();
        controller->executor = runtime.executor();
        controller->bus = &bus;
        controller->cache = &cache;
    }

    // Replaces the whole hotkey section under the write lock but refreshes nothing: a test must
    // call refresh() or send an event before it looks at the outcome. Leaving out `built_in`
    // brings in the real built-in schemes, while an empty list means that there are none.
    void set_hotkey(std::vector<std::string> active, std::vector<HotkeyScheme> custom,
                    std::optional<std::vector<HotkeyScheme>> built_in = std::nullopt) {
        // The inputs travel as coroutine parameters, which are kept in the coroutine frame;
        // captures would live in the lambda object instead.
        run(runtime,
            [](std::shared_ptr<ActionController> c,
               settings::HotkeySettings h) -> async::Task<void> {
                (co_await c->user_settings->write())->hotkey = std::move(h);
            }(controller, settings::HotkeySettings{
                              std::move(active), std::move(custom),
                              built_in.value_or(velto_lib::scheme::built_in_key_schemes())}));
    }
    // Runs one refresh to its end on the calling thread. Without an application name, only global
    // schemes can be chosen.
    void refresh(std::optional<std::string> app = std::nullopt) {
        run(runtime, refresh_key_scheme(std::move(app), *controller));
    }
    std::string current_name() {
        return run(runtime, [](std::shared_ptr<ActionController> c) -> async::Task<std::string> {
            auto slot = co_await c->current_key_scheme->read();
            co_return *slot ? (*slot)->name_id : "<none>";
        }(controller));
    }
    // Returns the shared pointer itself, so tests can compare identity: a rebuilt map with equal
    // content would have another address. Null when no scheme was chosen.
    std::shared_ptr<const KeySet2ActionMap> current_map() {
        return run(runtime,
                   [](std::shared_ptr<ActionController> c)
                       -> async::Task<std::shared_ptr<const KeySet2ActionMap>> {
                       co_return *co_await c->current_key_settings->read();
                   }(controller));
    }
    std::size_t cached_maps() {
        return run(runtime, [](KeySchemeCache& c) -> async::Task<std::size_t> {
            co_return (co_await c.maps.read())->size();
        }(cache));
    }
    // Until the spawned cache update has stored the map of `s`.
    void wait_for_cache(const HotkeyScheme& s) {
        // The cache is keyed by the scheme's hash, so the scheme passed in must match the active
        // one in each field that the hash covers.
        const auto hash = scheme_hash(s);
        // A refresh leaves the cache update to a separate task, which may finish after the refresh
        // returns. 500 tries with 10 ms pauses give it about five seconds.
        for (int i = 0; i < 500; ++i) {
            const bool cached =
                run(runtime, [](KeySchemeCache& c, std::uint64_t h) -> async::Task<bool> {
                    co_return (co_await c.maps.read())->contains(h);
                }(cache, hash));
            if (cached) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Marks the test as failed without ending it, so the checks after the call still run.
        ADD_FAILURE() << "the map of " << s.name_id << " was never cached";
    }

    async::Runtime runtime{2};
    event_emitter::EventEmitter bus;
    KeySchemeCache cache;
    std::shared_ptr<ActionController> controller = std::make_shared<ActionController>();
};

// `app` is the foreground application given to the refresh, empty for none, and `chosen` is the
// scheme name expected afterwards.
struct ChoiceCase {
    std::string name;
    std::vector<std::string> active;
    std::vector<HotkeyScheme> custom;
    std::vector<HotkeyScheme> built_in;
    std::optional<std::string> app;
    std::string chosen;
};
// GoogleTest picks this up when it prints a parameter, so a failure shows the case name instead of
// raw bytes.
void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

class SchemeChoice : public Controller, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(SchemeChoice, PicksTheFirstActiveSchemeThatApplies) {
    // The built-in list is passed even when it is empty, which keeps the real built-in schemes out
    // of the choice.
    set_hotkey(GetParam().active, GetParam().custom, GetParam().built_in);
    refresh(GetParam().app);
    EXPECT_EQ(current_name(), GetParam().chosen);
}

const std::set<EffectiveScope> ONLY_NOTES{EffectiveScope::for_app("notes")};

// Order in the active list decides among schemes of equal scope, but a scheme for the foreground
// application goes before a global one: with {"everywhere", "notes_only"} active, "notes" gets
// notes_only although it is listed second, and "mail" gets everywhere. A name is looked up among
// the built-in schemes first. If that built-in does not apply, the custom scheme of the same name
// is not tried, so {"same", "next"} ends at "next". The case names become part of the test names
// and must be unique, with only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    ActionController, SchemeChoice,
    ::testing::Values(
        ChoiceCase{"unknown_name_then_custom", {"gone", "mine"}, {scheme("mine")}, {}, {}, "mine"},
        ChoiceCase{"built_in_before_custom_of_the_same_name",
                   {"same"},
                   {scheme("same", {action(HotkeyAction::ShowCheatSheet)})},
                   {scheme("same")},
                   {},
                   "same"},
        ChoiceCase{"built_in_that_does_not_apply_hides_the_custom_one",
                   {"same", "next"},
                   {scheme("same"), scheme("next")},
                   {scheme("same", {}, ONLY_NOTES)},
                   {},
                   "next"},
        ChoiceCase{"app_scheme_never_chosen_globally",
                   {"notes_only"},
                   {scheme("notes_only", {}, ONLY_NOTES)},
                   {},
                   {},
                   "<none>"},
        ChoiceCase{"app_scheme_before_global_for_that_app",
                   {"everywhere", "notes_only"},
                   {scheme("everywhere"), scheme("notes_only", {}, ONLY_NOTES)},
                   {},
                   "notes",
                   "notes_only"},
        ChoiceCase{"global_for_another_app",
                   {"everywhere", "notes_only"},
                   {scheme("everywhere"), scheme("notes_only", {}, ONLY_NOTES)},
                   {},
                   "mail",
                   "everywhere"},
        ChoiceCase{"empty_active_list", {}, {scheme("mine")}, {}, {}, "<none>"}),
    [](const auto& info) { return info.param.name; });

// The outer map is keyed by trigger kind, the inner one by key set. Tap and LongPress codes are
// removed from the inner key because the outer key already carries them, while a KeyDown code
// stays in.
TEST(KeySetActionMap, HiddenFirstThenTheSchemeByTriggerKind) {
    const KeySet tap_caps{std::nullopt, {VirtualKey::CapsLock, VirtualKey::Tap}};
    const KeySet key_down_h{VirtualKey::ANSI_H, {VirtualKey::CapsLock, VirtualKey::KeyDown}};
    const KeySet long_h{VirtualKey::ANSI_H, {VirtualKey::LongPress}};
    // The last two settings matter most: one binds the keys of a Hidden entry, the other repeats
    // long_h with a different action.
    const auto s = scheme("mine", {action(HotkeyAction::ToggleCapsLock, tap_caps),
                                   action(HotkeyAction::ShowPreferences, key_down_h),
                                   action(HotkeyAction::EditKeymap, long_h),
                                   action(HotkeyAction::ShowCheatSheet, HIDDEN_W),
                                   action(HotkeyAction::Open, long_h)});
    const auto map = build_key_set_action_map(s);
    // Five settings fall under three kinds: one Tap, one explicit KeyDown, two LongPress, and
    // HIDDEN_W, which has no trigger code and counts as KeyDown.
    ASSERT_EQ(map.size(), 3u);

    const auto& key_down = map.at(TriggerKind::KeyDown);
    // HIDDEN_W from the scheme replaces the Hidden entry instead of adding one, so the three are
    // HIDDEN_W, the ANSI_K entry and key_down_h.
    EXPECT_EQ(key_down.size(), 3u) << "two of Hidden and the key-down code kept";
    EXPECT_EQ(key_down.at(HIDDEN_W).action, HotkeyAction::ShowCheatSheet)
        << "the scheme overrides Hidden";
    EXPECT_EQ(key_down.at(key_down_h).action, HotkeyAction::ShowPreferences);
    EXPECT_EQ(key_down.at(KeySet{VirtualKey::ANSI_K, HIDDEN_W.modifiers}).action,
              HotkeyAction::HiddenShowKeyboardMap);

    const auto& tap = map.at(TriggerKind::Tap);
    ASSERT_EQ(tap.size(), 1u);
    // The lookup key is CapsLock alone, with Tap removed, while the stored setting below still has
    // both codes.
    EXPECT_EQ(tap.begin()->first, (KeySet{std::nullopt, {VirtualKey::CapsLock}}));
    EXPECT_EQ(tap.begin()->second.key_set, tap_caps) << "the value keeps its own key set";

    const auto& long_press = map.at(TriggerKind::LongPress);
    // EditKeymap and Open both end up under ANSI_H without modifiers, so a single entry remains.
    ASSERT_EQ(long_press.size(), 1u);
    EXPECT_EQ(long_press.at(KeySet{VirtualKey::ANSI_H, {}}).action, HotkeyAction::Open)
        << "the later setting of an equal key wins";
}

// The hash is the cache key for built maps. Two schemes that differ in a covered field must hash
// differently, or one would be served the other's map.
TEST(SchemeHash, FollowsTheFieldsThatTakePart) {
    const auto base = scheme("a", {action(HotkeyAction::ShowPreferences)});
    auto extra = base;
    extra.extra_modifier_keys = {VirtualKey::Shift};
    EXPECT_EQ(scheme_hash(base), scheme_hash(extra)) << "extra modifier keys take no part";
    // Each variant changes one field against `base`: the name, the settings (none at all) and the
    // scopes. The scheme type follows separately below.
    for (auto changed : {scheme("b", base.key_settings), scheme("a"),
                         scheme("a", base.key_settings, ONLY_NOTES)}) {
        EXPECT_NE(scheme_hash(base), scheme_hash(changed)) << changed.name_id;
    }
    auto built_in = base;
    built_in.scheme_type = HotkeySchemeType::BuiltIn;
    EXPECT_NE(scheme_hash(base), scheme_hash(built_in));
}

// The gate is on when either the current scheme or the current keymap uses the clipboard.
TEST_F(Controller, ClipboardGateFollowsTheSchemeAndTheKeymap) {
    // The keymap's half of the gate is process-wide and may have been set by an earlier test, so
    // it is cleared before the scheme's half is examined.
    clipboard_monitor::set_keymap_uses_clipboard(false);
    set_hotkey({"paste"}, {scheme("paste", {action(HotkeyAction::ExtraClipboardPaste)}),
                           scheme("plain", {action(HotkeyAction::ShowPreferences)})});
    refresh();
    EXPECT_TRUE(clipboard_monitor::should_monitor_clipboard());
    set_hotkey({"plain"}, {scheme("plain", {action(HotkeyAction::ShowPreferences)})});
    refresh();
    EXPECT_FALSE(clipboard_monitor::should_monitor_clipboard());
    // Hotstring counts as clipboard use as well. It turns the gate on again, so that the following
    // refresh without any scheme has an "on" state to keep.
    set_hotkey({"paste"}, {scheme("paste", {action(HotkeyAction::Hotstring)})});
    refresh();
    set_hotkey({}, {});
    refresh();
    EXPECT_TRUE(clipboard_monitor::should_monitor_clipboard()) << "no scheme keeps the gate";
    // Unlike no scheme at all, a chosen scheme without bindings does turn the gate off. From here
    // on, an open gate can only come from the keymap.
    set_hotkey({"plain"}, {scheme("plain")});
    refresh();
    ASSERT_FALSE(clipboard_monitor::should_monitor_clipboard());

    // A keymap with clipboard slots turns the gate on whatever the scheme says.
    struct KeymapCase {
        std::string bindings;
        bool on;
    };
    // The clipboard action is found at the top level, inside an action sequence and inside a
    // conditional action. The keymap without one comes last, following three that opened the gate,
    // and so shows that a new config also closes it.
    const KeymapCase keymaps[] = {
        {R"({"a": {"action": "clipboard_paste", "slot": "1"}})", true},
        {R"({"a": {"action": "action_sequence", "actions": [{"action": "noop"},
               {"action": "clipboard_copy", "slot": "2"}]}})",
         true},
        {R"({"a": {"action": "noop", "when": {"apps": ["x"],
               "action": {"action": "clipboard_cut", "slot": "1"}}}})",
         true},
        {R"({"a": {"action": "send_keys", "keys": "b"}, "c": "block"})", false},
    };
    for (const auto& k : keymaps) {
        SCOPED_TRACE(k.bindings);
        auto value = velto_lib::json::parse_json(
            R"({"version": "1.0", "layers": [{"id": "base", "activation": {"type": "base"}, )"
            R"("on_miss": "continue", "enabled": true, "bindings": )" +
            k.bindings + "}]}");
        ASSERT_TRUE(value.has_value());
        auto config = velto_lib::layer_schema::read_config(*value);
        ASSERT_TRUE(config.has_value()) << config.error().message;
        // Installing the config is enough to update the gate; no refresh of the scheme is needed.
        config::set_current_config(*config);
        EXPECT_EQ(clipboard_monitor::should_monitor_clipboard(), k.on);
    }
}

TEST_F(Controller, RefreshReusesACachedMapAndDropsMapsOfInactiveSchemes) {
    const auto first = scheme("first", {action(HotkeyAction::ShowPreferences)});
    const auto second = scheme("second", {action(HotkeyAction::ShowCheatSheet)});
    set_hotkey({"first"}, {first, second});
    // The receiver is taken before the first refresh, so that the announcements of both refreshes
    // are waiting in it.
    auto updates = event_emitter::take_receiver(bus, EventKind::AppStatusChanged);
    refresh();
    const auto built = current_map();
    ASSERT_NE(built, nullptr);
    // Without this wait the second refresh could run before the map is cached and build a new one,
    // and the pointer comparison would fail.
    wait_for_cache(first);
    refresh();
    EXPECT_EQ(current_map(), built) << "the unchanged scheme's map comes from the cache";
    for (int i = 0; i < 2; ++i) {
        auto got = updates.try_recv();
        // The outer check covers a failed receive, the inner one an empty queue.
        ASSERT_TRUE(got && *got);
        const auto* update = std::get_if<event_emitter::ActiveKeySchemeUpdated>(&**got);
        ASSERT_NE(update, nullptr);
        EXPECT_EQ(update->map, built) << "every refresh announces the map";
    }

    set_hotkey({"second"}, {first, second});
    refresh();
    wait_for_cache(second);
    // Checked as soon as the second map appears, so the update must have dropped the first map by
    // the time the new one can be seen.
    EXPECT_EQ(cached_maps(), 1u) << "the first scheme left the active list";
    set_hotkey({}, {first, second});
    refresh();
    EXPECT_EQ(current_map(), nullptr);
}

TEST_F(Controller, StartAnnouncesTheFirstSchemeThenReadinessAndFollowsNameChanges) {
    set_hotkey({"first"}, {scheme("first"), scheme("second"), scheme("notes", {}, ONLY_NOTES)});
    auto events = event_emitter::take_receiver(bus, EventKind::AppStatusChanged);
    // Returns once the controller has started; the controller then goes on reacting to events in
    // the background.
    run(runtime, run_action_controller(controller));
    // Waits without a time limit for the next event and returns its description, or "error" when
    // receiving fails.
    auto next = [&]() {
        return run(runtime, [](event_emitter::EventStream& s) -> async::Task<std::string> {
            for (;;) {
                auto got = co_await s.recv();
                if (!got) co_return "error";
                if (std::holds_alternative<event_emitter::ActiveKeySchemeNamesUpdated>(*got))
                    continue;  // what the test itself sends
                co_return event_emitter::describe(*got);
            }
        }(events));
    };
    EXPECT_THAT(next(), ::testing::StartsWith("ActiveKeySchemeUpdated"));
    EXPECT_EQ(next(), R"(ServiceReady("action_controller"))");
    // The slot is read after the announcement, so the controller must store the scheme before it
    // announces it.
    EXPECT_EQ(current_name(), "first");

    set_hotkey({"second"}, {scheme("first"), scheme("second")});
    // Writing the settings does not wake the controller. This event does, and it arrives on the
    // receiver of the test too, where next() skips it.
    event_emitter::emit(
        bus, {event_emitter::ActiveKeySchemeNamesUpdated{{"second"}}, EventKind::AppStatusChanged});
    EXPECT_THAT(next(), ::testing::StartsWith("ActiveKeySchemeUpdated"));
    EXPECT_EQ(current_name(), "second");

    set_hotkey({"notes", "second"}, {scheme("second"), scheme("notes", {}, ONLY_NOTES)});
    // No names event is sent this time: setting the active application is the only trigger, and it
    // picks up the new settings as well.
    run(runtime, [](std::shared_ptr<ActionController> c) -> async::Task<void> {
        (co_await c->app_status->write())->active_app.set("notes");
    }(controller));
    EXPECT_THAT(next(), ::testing::StartsWith("ActiveKeySchemeUpdated"));
    EXPECT_EQ(current_name(), "notes") << "a new foreground application refreshes";
}

}  // namespace
}  // namespace velto_engine::key_action
