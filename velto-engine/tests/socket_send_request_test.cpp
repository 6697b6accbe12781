// The engine's requests to a session, over a registry filled by hand: the marking, the refusals
// and their log lines, and the answer slot.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "velto-engine/socket_server/send_request.hpp"
#include "velto-lib/log/capture_logs.hpp"

namespace velto_engine::socket_server {
namespace {

using ::testing::Contains;
using ::testing::Not;
using velto_lib::json::Json;
using velto_lib::socket::new_request;
using velto_lib::socket::RequestMethod;
using velto_lib::socket::VlRequest;
// The log target whose lines these tests read; lines under other targets are not compared.
constexpr std::string_view TARGET = "velto_engine::socket_server";

// Members are destroyed in reverse order, so the runtime goes first, while the registry and the
// receiver still exist. Keep it last.
struct Fixture {
    std::shared_ptr<SessionRegistry> registry = std::make_shared<SessionRegistry>();
    std::optional<MessageReceiver> session_rx;
    velto_lib::async::Runtime runtime{1};

    // Registers session 4 under "velto_backend", as a session task would.
    void register_session() {
        auto [tx, rx] = velto_lib::async::unbounded_channel<WsMessage>();
        // The fixture keeps the receiving end, so a test can read what was sent without a socket,
        // or close the channel by dropping it.
        session_rx.emplace(std::move(rx));
        // The guard is used straight away, so call this while nothing else holds the state's lock,
        // which here means before a delivery. Both maps need their entry: the origin leads to id
        // 4, and id 4 leads to the sender.
        auto state = registry->state.try_write();
        (*state)->origin_sessions.emplace(std::string(UI_ORIGIN), 4);
        (*state)->session_senders.emplace(4, std::move(tx));
    }
    // Runs the delivery on the runtime and blocks until its result is there, so a test can look at
    // the channel and the pending map right after it.
    Delivery deliver(VlRequest request, std::optional<ResponseCallback> callback = {}) {
        auto done = runtime.spawn_future(deliver_request(registry, std::string(UI_ORIGIN),
                                                         std::move(request), std::move(callback)));
        EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return done.get();
    }
};

TEST(SendRequest, WithoutSessionTheRequestIsDroppedWithItsWarning) {
    Fixture f;
    velto_lib::log::CaptureLogs logs(velto_lib::log::Level::debug);
    const Delivery sent = f.deliver(new_request(RequestMethod::post, "/vlf/layer/changed"));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().message, "session origin is not exists -> velto_backend, all -> {}");
    EXPECT_THAT(logs.messages(TARGET), Contains(sent.error().message));
    // This refusal comes without the DONE line, whereas a request refused for its missing id is
    // still followed by it.
    EXPECT_THAT(logs.messages(TARGET), Not(Contains("send_request_to_registered_session DONE")));
}

TEST(SendRequest, TheRequestIsMarkedAsTheEngineAndKeepsItsId) {
    Fixture f;
    f.register_session();
    // The caller's own origin is there to be overwritten: "someone_else" must leave as
    // "velto_engine", while x keeps its value.
    VlRequest request = new_request(RequestMethod::put, "/vlb/window/activate", Json{{"a", 1}},
                                    Json{{"origin", "someone_else"}, {"x", 2}});
    const auto id = *velto_lib::socket::get_request_id(request);
    ASSERT_TRUE(f.deliver(request));
    // The delivery has finished, so the message is already queued and no waiting is needed.
    auto sent = f.session_rx->try_recv();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->kind, WsMessage::Kind::text);
    EXPECT_EQ(sent->payload, R"({"path":"/vlb/window/activate","method":"PUT","data":{"a":1},)"
                             R"("headers":{"origin":"velto_engine","x":2,"request_id":)" +
                                 std::to_string(id) + "}}");
}

TEST(SendRequest, HeadersThatAreNoObjectLoseTheIdAndNothingIsSent) {
    Fixture f;
    f.register_session();
    velto_lib::log::CaptureLogs logs(velto_lib::log::Level::debug);
    VlRequest request = new_request(RequestMethod::put, "/vlb/exit");
    // This replaces the whole headers value, including the id that new_request put there, and an
    // array has no member to hold one.
    request.headers = Json::array({1, 2});
    const Delivery sent = f.deliver(request);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().message, "reqeust id is required!");
    // The session is registered and its channel is open, so an empty channel shows that the
    // request was refused before sending.
    EXPECT_FALSE(f.session_rx->try_recv());
    EXPECT_THAT(logs.messages(TARGET), Contains("send_request_to_registered_session DONE"));
}

TEST(SendRequest, ACallbackWaitsUnderTheRequestIdForItsSession) {
    Fixture f;
    f.register_session();
    VlRequest request = new_request(RequestMethod::put, "/vlb/x");
    const auto id = *velto_lib::socket::get_request_id(request);
    ASSERT_TRUE(f.deliver(request, [](velto_lib::socket::VlResponse) {}));
    auto pending = f.registry->pending.try_lock();
    ASSERT_TRUE(pending);
    ASSERT_TRUE((*pending)->contains(id));
    // The slot records the session the request went to, besides being keyed by the request id.
    EXPECT_EQ((*pending)->at(id).session, 4u);
}

TEST(SendRequest, AClosedSessionChannelDropsTheRequestAndItsCallback) {
    Fixture f;
    f.register_session();
    // Dropping the receiver closes the channel while the registry still lists the session, so the
    // lookup succeeds and the send is what fails.
    f.session_rx.reset();
    VlRequest request = new_request(RequestMethod::put, "/vlb/x");
    const Delivery sent = f.deliver(request, [](velto_lib::socket::VlResponse) {});
    ASSERT_FALSE(sent);
    // A callback left behind here would wait for an answer to a request that was never sent.
    EXPECT_TRUE((*f.registry->pending.try_lock())->empty());
}

}  // namespace
}  // namespace velto_engine::socket_server
