/*
 * Runs an EngineLink against a WebSocket server in the test's own process and checks the
 * handshake, the matching of answers to requests, the serving of the engine's requests, the
 * heartbeat with its reconnection or exit, and the link's end. LinkFixture joins the two sides:
 * its callbacks supply the port and token, record and answer what the engine asks, and count exits
 * without ending anything. Tests send through the link and then hold, drop or stall the server's
 * side. Several of them wait for an exact log line, the sign that an inner state has been reached.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "sim_ui.hpp"
#include "test-support/scratch_folder.hpp"
#include "test_engine_server.hpp"
#include "velto-lib/async/oneshot.hpp"
#include "velto-lib/log/capture_logs.hpp"
#include "velto/socket_client/engine_link.hpp"

namespace velto::test {
namespace {

using socket_client::EngineLink;
using socket_client::LinkTimings;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using velto_lib::log::Level;

// Shortens the waits so that the failure paths run quickly. Four heartbeats span three periods,
// which is 750 ms here and 3 s with the real one-second heartbeat.
LinkTimings fast() {
    return LinkTimings{.heartbeat_period = std::chrono::milliseconds(250),
                       .probe_limit = std::chrono::milliseconds(500),
                       .exit_pause = std::chrono::milliseconds(100),
                       .handshake_limit = std::chrono::milliseconds(2000)};
}

// A port nobody listens on.
std::uint16_t closed_port() {
    boost::asio::io_context io;
    // Port 0 lets the system choose a free one. The acceptor closes on return, so a connection to
    // that port is refused unless something else takes it in the meantime.
    boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return a.local_endpoint().port();
}

// Compares whole lines, not parts of them, so a reworded log message makes the tests that wait for
// it run into their time limit.
bool has_line(const velto_lib::log::CaptureLogs& logs, std::string_view text) {
    const auto lines = logs.messages("velto::socket_client");
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// A link with its engine, connected through callbacks that hold `this`. The members are declared
// in the order of their use: `port` is read from the server, and the runtime comes after all that
// its tasks touch.
struct LinkFixture {
    explicit LinkFixture(LinkTimings timings = fast()) : port(server.port()) {
        link = std::make_unique<EngineLink>(socket_client::LinkSetup{
            .runtime = &runtime,
            .environment =
                [this] {
                    auto env = test_environment();
                    // Asked for when the link connects and not when it is built, so a test can
                    // still point the link to another port after construction. The value is atomic
                    // because a worker may read it while the test's thread sets it.
                    env.socket_port = port.load();
                    env.socket_token = server.token();
                    return env;
                },
            .serve = [this](VlRequest r)
                -> velto_lib::async::Task<std::optional<socket_client::EngineAnswer>> {
                {
                    // The lock must end before the waits below: a coroutine may resume on another
                    // thread, and a mutex may be unlocked only by the thread that locked it.
                    std::lock_guard lock(mutex);
                    served.push_back(r);
                }
                // No value means that no answer is sent; the request has been recorded all the
                // same.
                if (r.path.starts_with("/vlf")) co_return std::nullopt;
                // Waits inside the serving itself, so the request counts as being served until the
                // test lets it go on.
                if (r.path == "/vlb/held") (void)co_await held.second.recv();
                // Returns at once with a task that will give the answer, which leaves the reader
                // free. The receiver is moved into that task, so a fixture can serve this path
                // once.
                if (r.path == "/vlb/later")
                    co_return socket_client::EngineAnswer{
                        [](velto_lib::async::OneshotReceiver<VlResponse> given)
                            -> velto_lib::async::Task<VlResponse> {
                            // The receiver is a parameter, so it lives in the coroutine's frame.
                            // If the sender goes without sending, recv() gives nothing and the
                            // answer is an internal error.
                            auto answer = co_await given.recv();
                            co_return answer ? std::move(*answer)
                                             : velto_lib::socket::new_response(
                                                   velto_lib::socket::INTERNAL_ERROR);
                        }(std::move(later.second))};
                VlResponse answer = velto_lib::socket::new_response(velto_lib::socket::OK);
                answer.data = Json{{"served", r.path}};
                co_return answer;
            },
            .exit_app = [this] { ++exits; },
            .timings = timings});
    }

    // Blocks the test's thread until the answer is there. The request is made on this thread, but
    // the body of its task runs on a worker.
    VlResponse send(VlRequest r) {
        auto f = runtime.spawn_future(link->send_to_server(std::move(r)));
        return get_within(f);
    }
    std::future<VlResponse> send_async(VlRequest r) {
        return runtime.spawn_future(link->send_to_server(std::move(r)));
    }
    // Gives a copy made under the lock, since workers may still be adding to the list.
    std::vector<VlRequest> served_requests() {
        std::lock_guard lock(mutex);
        return served;
    }

    TestEngineServer server;
    std::atomic<std::uint16_t> port;
    std::atomic<int> exits{0};
    std::mutex mutex;
    std::vector<VlRequest> served;
    // The answer to "/vlb/later", given when the test sends it.
    std::pair<velto_lib::async::OneshotSender<VlResponse>,
              velto_lib::async::OneshotReceiver<VlResponse>>
        later = velto_lib::async::oneshot<VlResponse>();
    // Serving "/vlb/held" goes on when the test sends this.
    std::pair<velto_lib::async::OneshotSender<bool>, velto_lib::async::OneshotReceiver<bool>> held =
        velto_lib::async::oneshot<bool>();
    velto_lib::async::Runtime runtime{4};  // after everything its tasks use
    // Last, so that the link ends first, while the runtime and all that the callbacks use are
    // still there.
    std::unique_ptr<EngineLink> link;
};

VlRequest page_request(std::string path, Json headers = Json::object()) {
    return VlRequest{std::move(path), RequestMethod::get, Json::object(), std::move(headers)};
}

// The keys in the order the object holds them, for tests where the place of a header matters.
std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> out;
    for (const auto& [k, v] : object.items()) out.push_back(k);
    return out;
}

TEST(EngineLink, HandshakeCarriesOriginTokenAndAStandardKey) {
    LinkFixture f;
    // The first request opens the connection, not the building of the link. Most tests below
    // therefore begin with this same send, to have session 0 ready.
    const VlResponse r = f.send(page_request("/vle/ws-connect"));
    EXPECT_EQ(r.code, 0u);
    EXPECT_EQ(r.data, (Json{{"echo", "/vle/ws-connect"}}));
    const auto hs = f.server.handshakes();
    ASSERT_EQ(hs.size(), 1u);
    auto h = hs[0].headers;
    EXPECT_EQ(h["origin"], "velto_backend");
    EXPECT_EQ(h["token"], f.server.token());
    EXPECT_EQ(h["host"], "127.0.0.1:" + std::to_string(f.server.port()));
    EXPECT_EQ(h["sec-websocket-version"], "13");
    // RFC 6455: the Base64 of a 16-byte nonce, so 24 characters ending in "==".
    EXPECT_EQ(h["sec-websocket-key"].size(), 24u);
    EXPECT_TRUE(h["sec-websocket-key"].ends_with("=="));

    f.server.drop(0);
    ASSERT_TRUE(f.server.wait_sessions(2)) << "the heartbeat builds a new client";
    // The key is a nonce, so a new connection must draw a new one and not repeat the first.
    EXPECT_NE(f.server.handshakes()[1].headers["sec-websocket-key"], h["sec-websocket-key"]);
}

TEST(EngineLink, StampedHeadersKeepTheCallersPlaces) {
    LinkFixture f;
    (void)f.send(page_request("/vle/a",
                              Json{{"x", 1}, {"token", "t"}, {"request_id", 99}, {"origin", "o"}}));
    (void)f.send(page_request("/vle/b", Json(nullptr)));
    auto a = f.server.wait_request([](const VlRequest& r) { return r.path == "/vle/a"; });
    auto b = f.server.wait_request([](const VlRequest& r) { return r.path == "/vle/b"; });
    ASSERT_TRUE(a && b);
    // The link overwrites the caller's token, request_id and origin where they stand: the four
    // keys keep their order while the page's "t", 99 and "o" are replaced.
    EXPECT_THAT(keys(a->headers), ElementsAre("x", "token", "request_id", "origin"));
    EXPECT_EQ(a->headers["token"], f.server.token());
    EXPECT_EQ(a->headers["origin"], "velto_backend");
    EXPECT_NE(a->headers["request_id"], 99);
    // Null headers are taken as an empty object, and the missing keys are then added in this
    // order.
    EXPECT_THAT(keys(b->headers), ElementsAre("request_id", "origin", "token"));
    // The first request was answered before the second was made, so the ids must rise from one to
    // the next.
    EXPECT_LT(a->headers["request_id"].get<std::uint64_t>(),
              b->headers["request_id"].get<std::uint64_t>());
}

TEST(EngineLink, AnswersOutOfOrderAreMatchedById) {
    LinkFixture f;
    (void)f.send(page_request("/vle/ws-connect"));
    f.server.hold_answers(true);
    auto first = f.send_async(page_request("/vle/first"));
    auto second = f.send_async(page_request("/vle/second"));
    // Three with the one that connected. Both held requests must have arrived before the release,
    // or there would be nothing to put in reverse order.
    ASSERT_TRUE(wait_until([&] { return f.server.requests().size() == 3; }));
    // Switched off before the release, so that answers are no longer kept back from here on.
    f.server.hold_answers(false);
    f.server.release_held_reversed();
    EXPECT_EQ(get_within(first).data, (Json{{"echo", "/vle/first"}}));
    EXPECT_EQ(get_within(second).data, (Json{{"echo", "/vle/second"}}));
    EXPECT_EQ(f.link->pending_count(), 0u);
}

TEST(EngineLink, EngineRequestsAreServedAndAnsweredWithTheirId) {
    LinkFixture f;
    (void)f.send(page_request("/vle/ws-connect"));
    // Three texts that lead to no answer: one that is not JSON, a request without an id, and an
    // answer to an id that nobody waits for. The reader must pass over each of them and go on.
    f.server.send_text(0, "not json at all");
    f.server.send_request(
        0, VlRequest{"/vlb/exit", RequestMethod::put, Json::object(), Json::object()});
    f.server.send_text(0, R"({"code":0,"kind":"Ok","headers":{"request_id":123456},"data":{}})");
    f.server.send_request(0, VlRequest{"/vlf/layer/changed", RequestMethod::post,
                                       Json{{"window", "Hud"}}, Json{{"request_id", 8}}});
    f.server.send_request(0, VlRequest{"/vlb/health-check", RequestMethod::get, Json::object(),
                                       Json{{"request_id", 7}}});
    // Takes the first answer that carries an id. Had the push with id 8 been answered, its answer
    // would have come first and the check for 7 would fail.
    auto answer = f.server.wait_response(
        [](const VlResponse& r) { return r.headers.contains("request_id"); });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->headers["request_id"], 7);
    EXPECT_EQ(answer->data, (Json{{"served", "/vlb/health-check"}}));
    // The request without an id was not served; the push was, but answered nothing.
    std::vector<std::string> paths;
    for (const auto& r : f.served_requests()) paths.push_back(r.path);
    EXPECT_THAT(paths, ElementsAre("/vlf/layer/changed", "/vlb/health-check"));
    EXPECT_EQ(f.send(page_request("/vle/after")).data, (Json{{"echo", "/vle/after"}}))
        << "the reader goes on after texts it cannot use";
    EXPECT_EQ(f.exits.load(), 0);
}

// An answer given later leaves the reader free: the engine's next request is answered first, and
// the later answer then comes with its own id.
TEST(EngineLink, ALaterAnswerLetsTheNextRequestsThrough) {
    LinkFixture f;
    (void)f.send(page_request("/vle/ws-connect"));
    // Waits for the answer with this id. A limit of zero makes it a look at what has arrived so
    // far.
    const auto answer_to = [&](std::uint64_t id, std::chrono::milliseconds limit) {
        return f.server.wait_response(
            [id](const VlResponse& r) {
                return r.headers.contains("request_id") && r.headers["request_id"] == id;
            },
            limit);
    };
    f.server.send_request(
        0, VlRequest{"/vlb/later", RequestMethod::put, Json::object(), Json{{"request_id", 1}}});
    f.server.send_request(0, VlRequest{"/vlb/health-check", RequestMethod::get, Json::object(),
                                       Json{{"request_id", 2}}});
    const auto next = answer_to(2, std::chrono::seconds(10));
    ASSERT_TRUE(next) << "the request after one answered later waits for it";
    EXPECT_EQ(next->data, (Json{{"served", "/vlb/health-check"}}));
    // Answer 2 has arrived although request 1 was sent before it, so the reader is not held up by
    // the one still open.
    EXPECT_FALSE(answer_to(1, std::chrono::milliseconds(0))) << "answered before it was given";
    VlResponse given = velto_lib::socket::new_response(velto_lib::socket::OK);
    given.data = Json{{"given", "later"}};
    // Only now does the waiting task get its value. The answer must still carry id 1 although
    // another request has been served in between.
    ASSERT_TRUE(f.later.first.send(std::move(given)));
    const auto later = answer_to(1, std::chrono::seconds(10));
    ASSERT_TRUE(later);
    EXPECT_EQ(later->data, (Json{{"given", "later"}}));
}

TEST(EngineLink, HealthyLinkNeverProbes) {
    LinkFixture f;
    velto_lib::log::CaptureLogs logs(Level::debug);
    (void)f.send(page_request("/vle/ws-connect"));
    // Six heartbeats give a fault in the counting of pongs time to add up.
    ASSERT_TRUE(wait_until([&] { return f.server.pings(0) >= 6; }));
    // One may be open at the moment of the check: a ping just sent whose pong is still on its way.
    EXPECT_LE(f.link->missed_heartbeats(), 1u);
    for (const auto& line : logs.messages("velto::socket_client"))
        EXPECT_THAT(line, ::testing::Not(HasSubstr("heartbeat stucked")));
}

TEST(EngineLink, DeadEngineEndsTheProgramAfterFourHeartbeats) {
    LinkFixture f(LinkTimings{});  // the real one-second heartbeat
    // Set before the first request, which is when the link asks for the environment.
    f.port = closed_port();
    velto_lib::log::CaptureLogs logs(Level::debug);
    const auto start = std::chrono::steady_clock::now();
    const VlResponse r = f.send(page_request("/vle/ws-connect"));
    // The request fails by itself and does not wait for the heartbeat to give up.
    EXPECT_EQ(r.code, 500u);
    EXPECT_EQ(r.data, (Json{{"error", "get response FAIL"}}));
    ASSERT_TRUE(wait_until([&] { return f.exits.load() > 0; }));
    const auto took = std::chrono::steady_clock::now() - start;
    std::cout << "dead engine to exit: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
    EXPECT_TRUE(has_line(logs, "heartbeat send failed 4 times, checking engine process status"));
    EXPECT_TRUE(has_line(logs, "Engine process not running. Shutting down UI."));
    // Four heartbeats one second apart span three full periods, 3000 ms. The bound leaves 100 ms
    // for the timers' tolerance.
    EXPECT_GE(took, std::chrono::milliseconds(2900));
    EXPECT_EQ(f.server.session_count(), 0u);
}

TEST(EngineLink, EngineGoneAfterConnectingEndsTheProgram) {
    LinkFixture f;
    velto_lib::log::CaptureLogs logs(Level::debug);
    (void)f.send(page_request("/vle/ws-connect"));
    // The server stops listening as well, so the check that follows the lost connection finds no
    // engine and the program ends. A dropped session alone, as in the next test, leads to a
    // reconnection.
    f.server.shut_down();
    ASSERT_TRUE(wait_until([&] { return f.exits.load() > 0; }));
    EXPECT_TRUE(has_line(logs, "Main app (engine) is not running. Exiting UI gracefully."));
}

TEST(EngineLink, DroppedConnectionReconnectsWhileTheEngineRuns) {
    LinkFixture f;
    velto_lib::log::CaptureLogs logs(Level::debug);
    (void)f.send(page_request("/vle/ws-connect"));
    f.server.drop(0);
    ASSERT_TRUE(f.server.wait_sessions(2));
    EXPECT_TRUE(has_line(
        logs, "Main app still running, connection may have been interrupted temporarily."));
    // This line closes the heartbeat that reconnected, so the report of success must already be in
    // the log when it is looked for.
    ASSERT_TRUE(wait_until([&] { return has_line(logs, "heartbeat END"); }));
    EXPECT_TRUE(has_line(logs, "Reconnection successful after send failures"));
    EXPECT_EQ(f.send(page_request("/vle/after")).code, 0u);
    EXPECT_GE(f.link->current_generation(), 2u);  // a busy machine may have made one more
    EXPECT_EQ(f.exits.load(), 0);
}

TEST(EngineLink, ReplacedConnectionsCloseFrameIsNoExitButTheCurrentOnesIs) {
    LinkFixture f;
    velto_lib::log::CaptureLogs logs(Level::debug);
    // A session that reads nothing sends no pongs (Beast answers pings while it reads), so the
    // heartbeat builds a second client while the first connection is still open.
    f.server.stall(true);
    auto first = f.send_async(page_request("/vle/ws-connect"));
    ASSERT_TRUE(wait_until([&] { return has_line(logs, "Reconnection successful"); }));
    // The server reads again only once the link has its second client; before that, pongs could
    // have kept the first one in use.
    f.server.stall(false);
    ASSERT_TRUE(f.server.wait_sessions(2));
    // As the engine does when a newer session of the same origin registers.
    f.server.close_with_frame(0);
    ASSERT_TRUE(wait_until([&] {
        return has_line(
            logs, "Main app still running, connection may have been interrupted temporarily.");
    }));
    EXPECT_EQ(f.exits.load(), 0) << "the old reader's close after a replacement is not an exit";
    (void)get_within(first);
    EXPECT_EQ(f.send(page_request("/vle/after")).code, 0u);

    // The current connection is the newest session (a busy machine may have made more).
    ASSERT_TRUE(
        wait_until([&] { return f.link->current_generation() == f.server.session_count(); }));
    // Sessions count from 0 and generations from 1, so with both counts equal the newest session
    // is the last index, and it is the current connection. The same close frame that was passed
    // over for session 0 must now end the program.
    f.server.close_with_frame(f.server.session_count() - 1);
    ASSERT_TRUE(wait_until([&] { return f.exits.load() > 0; }));
}

TEST(EngineLink, PendingRequestsFailWhenTheirConnectionEnds) {
    // Only the heartbeat is shortened; the other limits keep their defaults.
    LinkFixture f(LinkTimings{.heartbeat_period = std::chrono::milliseconds(100)});
    (void)f.send(page_request("/vle/ws-connect"));
    f.server.hold_answers(true);
    auto waiting = f.send_async(page_request("/vle/slow"));
    // The request must have reached the server before the drop, so that it is a request waiting
    // for its answer and not one still to be sent.
    ASSERT_TRUE(f.server.wait_request([](const VlRequest& r) { return r.path == "/vle/slow"; }));
    f.server.drop(0);
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "the request must end with its connection";
    const VlResponse r = waiting.get();
    EXPECT_EQ(r.code, 500u);
    EXPECT_EQ(r.data, (Json{{"error", "get response FAIL"}}));
    // A failed request must also leave the table of waiting ones, or each lost connection would
    // leave entries behind.
    EXPECT_EQ(f.link->pending_count(), 0u);
}

// What the engine does once the link has gone reaches nothing of the link's owner, which may be
// gone too: a request it sends then is not served, and its quit after it asks for no exit.
TEST(EngineLink, OnceItHasGoneTheEnginesRequestAndQuitReachNothingOfItsOwner) {
    LinkFixture f;
    velto_lib::log::CaptureLogs logs(Level::debug);
    (void)f.send(page_request("/vle/ws-connect"));
    // The connection outlives the link: its reader is still there to take the request and to
    // notice the server's end.
    f.link.reset();
    // Sent before the shutdown on purpose. The reader takes things in order, so once it reports
    // the lost connection it has also dealt with this request, and an empty list of served ones
    // then proves something.
    f.server.send_request(0, VlRequest{"/vlb/health-check", RequestMethod::get, Json::object(),
                                       Json{{"request_id", 5}}});
    f.server.shut_down();
    ASSERT_TRUE(wait_until([&] {
        return has_line(logs, "the link has ended: the program's exit is not asked for");
    })) << "requests served: "
        << f.served_requests().size() << ", exits: " << f.exits.load();
    EXPECT_TRUE(f.served_requests().empty()) << f.served_requests()[0].path;
    EXPECT_EQ(f.exits.load(), 0);
}

// The link's end waits for a request of the engine being served, whose server may use what goes
// after the link; its answer still goes to the engine.
TEST(EngineLink, ItsEndWaitsForTheEnginesRequestBeingServed) {
    LinkFixture f;
    velto_lib::log::CaptureLogs logs(Level::debug);
    (void)f.send(page_request("/vle/ws-connect"));
    f.server.send_request(
        0, VlRequest{"/vlb/held", RequestMethod::put, Json::object(), Json{{"request_id", 6}}});
    // The request is recorded before it starts to wait, so an entry here means that it is inside
    // the serving callback.
    ASSERT_TRUE(wait_until([&] { return !f.served_requests().empty(); }));
    std::atomic<bool> ended{false};
    // The reset is expected to block until the request is let go, which this thread does below;
    // called here directly, it would never return.
    std::thread ending([&] {
        f.link.reset();
        ended = true;
    });
    const bool waits = wait_until([&] {
        return has_line(logs, "the link ends once its owner's calls in flight have returned");
    });
    // Read before the request is let go, since the link may rightly end right after that.
    const bool ended_first = ended.load();
    // Must come before the join, or both threads would wait for ever. The checks up to the join do
    // not return early, because the thread must not be destroyed while it is joinable.
    EXPECT_TRUE(f.held.first.send(true));
    ending.join();
    EXPECT_TRUE(waits) << "the link's end never waited for the request being served";
    EXPECT_FALSE(ended_first) << "the link ended while the engine's request was being served";
    const auto answer = f.server.wait_response([](const VlResponse& r) {
        return r.headers.contains("request_id") && r.headers["request_id"] == 6;
    });
    ASSERT_TRUE(answer) << "the request being served as the link ended got no answer";
    EXPECT_EQ(answer->data, (Json{{"served", "/vlb/held"}}));
}

// A request is made while the link lives, but its task may first run once the link has gone (it
// waits for a worker while the program ends): it touches nothing of the link then, and fails at
// once, with or without a connection, which it neither uses nor opens.
TEST(EngineLink, ARequestFirstRunAfterTheLinkHasGoneFailsAtOnceTouchingNothingOfIt) {
    // Both cases are needed: a late request could wrongly use an open connection, or wrongly open
    // a new one.
    for (const bool connected : {true, false}) {
        SCOPED_TRACE(connected ? "connected" : "never connected");
        LinkFixture f;
        if (connected) (void)f.send(page_request("/vle/ws-connect"));
        // Makes the task without starting it; its body first runs when it is spawned, after the
        // reset. This stands for a request that was queued behind busy workers.
        auto late = f.link->send_to_server(page_request("/vle/late"));
        f.link.reset();
        auto ended = f.runtime.spawn_future(std::move(late));
        const VlResponse r = get_within(ended);
        EXPECT_EQ(r.code, 500u);
        EXPECT_EQ(r.data, (Json{{"error", "get response FAIL"}}));
        EXPECT_FALSE(f.server.wait_request([](const VlRequest& q) { return q.path == "/vle/late"; },
                                           std::chrono::milliseconds(300)))
            << "the request went to the engine after the link had gone";
        // The one session comes from the first request. Without that request none may exist, so
        // the late one has opened nothing.
        EXPECT_EQ(f.server.session_count(), connected ? 1u : 0u);
    }
}

TEST(EngineLink, ARequestWaitsForItsAnswerWhileTheLinkIsUp) {
    LinkFixture f;
    (void)f.send(page_request("/vle/ws-connect"));
    f.server.hold_answers(true);
    auto waiting = f.send_async(page_request("/vle/slow"));
    // Once the server has the request, only its held answer is outstanding.
    ASSERT_TRUE(f.server.wait_request([](const VlRequest& r) { return r.path == "/vle/slow"; }));
    // The heartbeat is the clock: many periods pass while the link stays healthy.
    const std::size_t pings = f.server.pings(0);
    // Twelve more heartbeats of 250 ms are about three seconds, longer than the other limits set
    // in fast(), so a request that was wrongly bound to one of them would have ended by now.
    ASSERT_TRUE(wait_until([&] { return f.server.pings(0) >= pings + 12; }));
    EXPECT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the request ended while its link was up";
    f.server.hold_answers(false);
    f.server.release_held_reversed();
    EXPECT_EQ(get_within(waiting).data, (Json{{"echo", "/vle/slow"}}));
}

TEST(EngineLink, NoLogLineCarriesTheToken) {
    // Starts before the link is built and takes the lowest level, so that the lines about
    // connecting are searched too.
    velto_lib::log::CaptureLogs logs(Level::trace);
    {
        LinkFixture f;
        (void)f.send(page_request("/vle/ws-connect", Json{{"token", "page-token"}}));
        f.server.send_request(0, VlRequest{"/vlb/environment", RequestMethod::get, Json::object(),
                                           Json{{"request_id", 3}}});
        ASSERT_TRUE(f.server.wait_response([](const VlResponse&) { return true; }));
        // Lets the heartbeat run, so that its lines are among those searched.
        ASSERT_TRUE(wait_until([&] { return f.server.pings(0) >= 2; }));
        const std::string raw = f.server.token();  // holds a quote: its JSON form differs
        // A logged JSON text would hold the token with its quotes escaped, which a search for the
        // raw form alone would miss.
        const std::string escaped = R"(tok-\"secret\"-42)";
        // With an empty log the loop below would check nothing and pass.
        ASSERT_FALSE(logs.lines().empty());
        for (const auto& line : logs.lines()) {
            EXPECT_EQ(line.message.find(raw), std::string::npos) << line.message;
            EXPECT_EQ(line.message.find(escaped), std::string::npos) << line.message;
        }
    }
}

// A scratch folder that is the process's temporary folder while it lasts.
class ScopedTempDir {
  public:
    // Changes the environment of the whole process, which is not protected against other threads
    // reading it. Build this before a fixture that starts threads, so that it is also restored
    // after they have ended.
    ScopedTempDir() {
#ifdef _WIN32
        old_ = std::getenv("TMP") ? std::getenv("TMP") : "";
        _putenv_s("TMP", path().string().c_str());
#else
        // Copied into a string at once, because the pointer from getenv may not outlast the change
        // below. A variable that was not set is kept as an empty string.
        old_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
        ::setenv("TMPDIR", path().c_str(), 1);
#endif
    }
    // The old value is back before the folder goes, as members are destroyed after this body.
    ~ScopedTempDir() {
#ifdef _WIN32
        // An empty value removes the variable on Windows, so one that was not set before is unset
        // again without a separate case.
        _putenv_s("TMP", old_.c_str());
#else
        // Here an empty value would leave the variable set but empty, so it is removed explicitly.
        // A variable that was set to an empty text before ends up unset as well.
        if (old_.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", old_.c_str(), 1);
#endif
    }
    const std::filesystem::path& path() const {
        return folder_.path();
    }

  private:
    dravel_test::ScratchFolder folder_{"velto-link"};
    std::string old_;
};

TEST(EngineLink, PortFileExistsOnlyWhileConnected) {
    ScopedTempDir temp;  // the file's folder is the process's temporary folder
    LinkFixture f;
    velto_lib::log::CaptureLogs logs(Level::debug);
    const auto port_file = temp.path() / "velto_engine.socket_server_port.velto-backend";
    (void)f.send(page_request("/vle/ws-connect"));
    ASSERT_TRUE(std::filesystem::exists(port_file));
    {
        // Closed again at once: Windows deletes no file that is open.
        std::ifstream in(port_file);
        // The extra parentheses around the first iterator keep this from being read as the
        // declaration of a function.
        const std::string content((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
        EXPECT_EQ(content, std::to_string(f.server.port()));
    }
    // Only the port gets a file; the token must not be written beside it.
    EXPECT_FALSE(
        std::filesystem::exists(temp.path() / "velto_engine.socket_server_token.velto-backend"));
    f.server.drop(0);
    // Waits until the link has noticed the loss before the server goes, so that this drop is what
    // ended the connection.
    ASSERT_TRUE(wait_until([&] {
        return has_line(
            logs, "WebSocket connection terminated. Checking if main app is still running...");
    }));
    f.server.shut_down();  // no reconnection writes it again
    ASSERT_TRUE(wait_until([&] { return f.exits.load() > 0; }));
    EXPECT_FALSE(std::filesystem::exists(port_file));
}

TEST(EngineLink, AWrongTokenIsRefusedAndRetriedByTheHeartbeat) {
    LinkFixture f;
    velto_lib::log::CaptureLogs logs(Level::debug);
    // A second link on the fixture's runtime and server. The fixture's own link gets no request
    // and so opens no connection, which leaves the session counts to this one; declared after the
    // fixture, it also ends before the runtime.
    auto link = std::make_unique<EngineLink>(
        socket_client::LinkSetup{.runtime = &f.runtime,
                                 .environment =
                                     [&f] {
                                         auto env = test_environment();
                                         env.socket_port = f.server.port();
                                         // The line break makes the token impossible as a header
                                         // value, so the request must fail on the client's side,
                                         // before a handshake is sent.
                                         env.socket_token = "wrong\r\nX-Injected: 1";
                                         return env;
                                     },
                                 .serve = {},
                                 .exit_app = [&f] { ++f.exits; },
                                 .timings = fast()});
    auto r = f.runtime.spawn_future(link->send_to_server(page_request("/vle/ws-connect")));
    EXPECT_EQ(get_within(r).code, 500u);
    EXPECT_EQ(f.server.session_count(), 0u);
    // The server would count a wrong token here if one had arrived. Zero in both counts shows that
    // it saw neither a session nor a refused handshake.
    EXPECT_EQ(f.server.refused_handshakes(), 0u)
        << "a token that cannot be a header value is never sent";
    ASSERT_TRUE(
        wait_until([&] { return has_line(logs, "Reconnection successful after send failures"); }));
    EXPECT_EQ(f.exits.load(), 0);
}

}  // namespace
}  // namespace velto::test
