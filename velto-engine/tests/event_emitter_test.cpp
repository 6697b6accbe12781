/*
 * Exercises the event bus from both ends: tests take a stream for one kind with take_receiver,
 * publish with emit, and turn what arrived into text with drain. A stream has to be taken before
 * the emit it should see, since payloads sent without a subscriber are lost. Log lines are
 * captured where the outcome shows nowhere else. The table at the end covers payload_eq, which the
 * waking test also uses to compare what it received.
 */
#include "velto-engine/event_emitter/event_emitter.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "velto-lib/fatal/fatal.hpp"
#include "velto-lib/log/capture_logs.hpp"

namespace {
using namespace velto_engine::event_emitter;
using ::testing::ElementsAre;
using velto_lib::async::RecvError;
using velto_lib::log::CaptureLogs;
using velto_lib::log::Level;

constexpr std::string_view TARGET = "velto_engine::event_emitter";

Event layers(std::vector<std::string> ids) {
    return {LayerStack{std::move(ids)}, EventKind::LayerChanged};
}

// Everything the stream holds right now; a lag notice as "lagged N".
std::vector<std::string> drain(EventStream& stream) {
    // Two layers are unwrapped here. An empty outer result means nothing is waiting and ends the
    // loop; a present one holds either a payload or an error, whose kind and missed count become
    // text such as "lagged 1".
    std::vector<std::string> out;
    while (auto item = stream.try_recv()) {
        if (*item) {
            out.push_back(describe(**item));
        } else {
            out.push_back(fmt::format("{} {}", name(item->error().kind), item->error().missed));
        }
    }
    return out;
}

TEST(EventEmitter, EmitWithoutSubscriberLogsAndLosesThePayload) {
    EventEmitter bus;
    CaptureLogs logs(Level::debug);
    emit(bus, layers({"base"}));
    EXPECT_THAT(logs.messages(TARGET),
                ElementsAre("send payload to channel LayerChanged, FAIL, maybe there is no "
                            "subscriber. err -> SendError(LayerStack([\"base\"]))"));

    auto late = take_receiver(bus, EventKind::LayerChanged);
    EXPECT_TRUE(drain(late).empty()) << "a later subscriber sees nothing from before";
    // The failed emit leaves the bus usable: the same kind delivers as soon as a stream for it
    // exists.
    emit(bus, layers({"base", "nav"}));
    EXPECT_THAT(drain(late), ElementsAre("LayerStack([\"base\", \"nav\"])"));
}

TEST(EventEmitter, EverySubscriberGetsEachPayloadInOrder) {
    EventEmitter bus;
    auto first = take_receiver(bus, EventKind::AppStatusChanged);
    auto second = take_receiver(bus, EventKind::AppStatusChanged);
    auto other_kind = take_receiver(bus, EventKind::CallFn);
    emit(bus, {ServiceReady{"socket_server"}, EventKind::AppStatusChanged});
    emit(bus, {AppReady{}, EventKind::AppStatusChanged});
    // second is drained after first and still has to yield both payloads, so reading one stream
    // must not consume anything from another.
    for (auto* stream : {&first, &second}) {
        EXPECT_THAT(drain(*stream), ElementsAre("ServiceReady(\"socket_server\")", "AppReady"));
    }
    EXPECT_TRUE(drain(other_kind).empty()) << "the kind alone chooses the channel";
}

TEST(EventEmitter, ASubscriberMoreThan32BehindGetsOneLagNotice) {
    struct Case {
        int emitted;
        std::vector<std::string> expected;
    };
    // With 33 emits the oldest payload, U32(1), is gone: the drain gives "lagged 1" and then
    // U32(2) to U32(33), which are 32 payloads. With 32 emits nothing is lost and no notice
    // appears.
    std::vector<std::string> two_to_33{"lagged 1"};
    std::vector<std::string> one_to_32;
    for (int i = 1; i <= 33; ++i) {
        if (i >= 2) two_to_33.push_back(fmt::format("U32({})", i));
        if (i <= 32) one_to_32.push_back(fmt::format("U32({})", i));
    }
    const Case cases[] = {{32, one_to_32}, {33, two_to_33}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.emitted);
        EventEmitter bus;
        auto stream = take_receiver(bus, EventKind::KeysetEvent);
        for (int i = 1; i <= c.emitted; ++i)
            emit(bus, {U32{static_cast<std::uint32_t>(i)}, EventKind::KeysetEvent});
        EXPECT_EQ(drain(stream), c.expected);
    }
}

TEST(EventEmitter, EmitFromAThreadWithoutRuntimeWakesAWaitingTask) {
    velto_lib::async::Runtime runtime(1);
    EventEmitter bus;
    auto stream = take_receiver(bus, EventKind::ActionTrigger);
    // The task may or may not have reached its wait when the other thread emits. Both orders must
    // deliver the item, because the stream was taken before the emit.
    auto next = runtime.spawn_future(stream.recv());
    std::thread hook([&bus] {
        emit(bus, {ActionTriggerData{"hotstring", {Json("hi")}}, EventKind::ActionTrigger});
    });
    hook.join();
    // The bounded wait makes a lost wake-up fail here; get() alone would block without limit.
    ASSERT_EQ(next.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto item = next.get();
    ASSERT_TRUE(item.has_value());
    EXPECT_TRUE(payload_eq(*item, ActionTriggerData{"hotstring", {Json("hi")}}));
}

TEST(EventEmitter, TheTwoBusesAreSeparateAndBuiltOnce) {
    EXPECT_EQ(&emitter_internal(), &emitter_internal());
    EXPECT_NE(&emitter_internal(), &emitter_external());
    // Both streams are for the same kind, so the internal one staying empty shows that the choice
    // of bus matters as well as the kind.
    auto internal = take_receiver(emitter_internal(), EventKind::ConfigReloaded);
    auto external = take_receiver(emitter_external(), EventKind::ConfigReloaded);
    emit(emitter_external(), {ConfigReloaded{}, EventKind::ConfigReloaded});
    EXPECT_TRUE(drain(internal).empty());
    EXPECT_THAT(drain(external), ElementsAre("ConfigReloaded"));
}

TEST(EventEmitter, AKindWithoutChannelIsLoggedOnEmitAndFatalOnSubscribe) {
    EventEmitter bus;
    // The cast makes a kind for which the bus has no channel; the log lines below show it as "?".
    const auto unknown = static_cast<EventKind>(EVENT_KIND_COUNT);
    CaptureLogs logs(Level::debug);
    emit(bus, {AppReady{}, unknown});
    EXPECT_THAT(logs.messages(TARGET), ElementsAre("channel not found for event -> ?"));
    // Cleared so that the last check sees only the line from take_receiver, which is logged before
    // the fatal error is thrown.
    logs.clear();
    try {
        (void)take_receiver(bus, unknown);
        ADD_FAILURE() << "take_receiver returned";
    } catch (const velto_lib::FatalError& e) {
        EXPECT_STREQ(e.what(), "no channel for such event, setup it first");
    }
    EXPECT_THAT(logs.messages(TARGET), ElementsAre("take_receiver for event -> ?"));
}

struct EqCase {
    std::string_view name;
    EventPayload a;
    EventPayload b;
    bool equal;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of EqCase.
// Without it a case would be printed as raw bytes.
void PrintTo(const EqCase& c, std::ostream* os) {
    *os << c.name;
}

// Equality has rules of its own. Menu updates, key scheme updates and None are unequal even to a
// value built the same way. Members of a JSON object may come in any order, while [1,2] differs
// from [2,1]. The number 1 equals 1u but not 1.0.
const EqCase EQ_CASES[] = {
    {"app_ready", AppReady{}, AppReady{}, true},
    {"other_service", ServiceReady{"socket_server"}, ServiceReady{"action_controller"}, false},
    {"same_service", ServiceReady{"socket_server"}, ServiceReady{"socket_server"}, true},
    {"other_variant", ConfigError{"x"}, ConfigWarning{"x"}, false},
    {"menu_never", StatusBarMenuUpdate{{{{StatusBarMenuItemKind::Quit}}}},
     StatusBarMenuUpdate{{{{StatusBarMenuItemKind::Quit}}}}, false},
    {"scheme_never", ActiveKeySchemeUpdated{}, ActiveKeySchemeUpdated{}, false},
    {"none_never", None{}, None{}, false},
    {"members_any_order",
     CallFnData{CallFnName::InstallUpdate, {Json::parse(R"({"version":"3.1","size":2})")}},
     CallFnData{CallFnName::InstallUpdate, {Json::parse(R"({"size":2,"version":"3.1"})")}}, true},
    {"other_fn", CallFnData{CallFnName::CheckForUpdates, {}},
     CallFnData{CallFnName::CheckForAvailableUpdates, {}}, false},
    {"signed_and_unsigned_one", ActionTriggerData{"a", {Json(1)}},
     ActionTriggerData{"a", {Json(1u)}}, true},
    {"integer_is_no_float", ActionTriggerData{"a", {Json(1)}}, ActionTriggerData{"a", {Json(1.0)}},
     false},
    {"array_order_counts", ActionTriggerData{"a", {Json::parse("[1,2]")}},
     ActionTriggerData{"a", {Json::parse("[2,1]")}}, false},
    {"layer_stacks", LayerStack{{"base", "nav"}}, LayerStack{{"base", "nav"}}, true},
    {"progress_outcome", KeySequenceProgress{{"g"}, {}, Aborted{AbortReason::Expired}, false},
     KeySequenceProgress{{"g"}, {}, Aborted{AbortReason::Mismatch}, false}, false},
    {"progress_same",
     KeySequenceProgress{{"g"}, {{"g", "go", false}}, Completed{"send_keys"}, true},
     KeySequenceProgress{{"g"}, {{"g", "go", false}}, Completed{"send_keys"}, true}, true},
};

class PayloadEq : public ::testing::TestWithParam<EqCase> {};

TEST_P(PayloadEq, ComparesByVariantAndContent) {
    const auto& c = GetParam();
    EXPECT_EQ(payload_eq(c.a, c.b), c.equal);
    // Asked in both directions, so a rule that looks only at the left-hand payload would show.
    EXPECT_EQ(payload_eq(c.b, c.a), c.equal);
}
// The case name becomes the end of the test name, so each must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(EventEmitter, PayloadEq, ::testing::ValuesIn(EQ_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
