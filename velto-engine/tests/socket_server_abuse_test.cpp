// The local server under hostile local clients, bounded in count and time, loopback only: bad
// tokens, malformed frames, half-open connections and oversized bodies. A good client keeps
// being served throughout and nothing is left registered.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "velto-engine/socket_server/server_token.hpp"
#include "velto-engine/tests/socket_support/socket_clients.hpp"
#include "velto-engine/tests/socket_support/test_server.hpp"
#include "velto-lib/log/log.hpp"

namespace velto_engine::socket_server {
namespace {

using testing::BeastClient;
using testing::http_exchange;
using testing::RawWsClient;
using testing::TestServer;
using testing::upgrade_headers;
using namespace std::chrono_literals;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

const std::string ORIGIN = "velto_backend";

std::string echo_request(int id) {
    return R"({"path":"/vle/echo","method":"GET","data":{"n":)" + std::to_string(id) +
           R"(},"headers":{"request_id":)" + std::to_string(id) + "}}";
}

// The good client's round trip, which every phase must leave working.
void expect_served(BeastClient& client, int id) {
    ASSERT_TRUE(client.send_text(echo_request(id)));
    const auto answer = client.read_text();
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->find("\"request_id\":" + std::to_string(id)), std::string::npos);
}

// Resident memory in KiB (Linux); 0 where it cannot be read.
std::size_t resident_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
    return 0;
}

class Abuse : public ::testing::Test {
  protected:
    void SetUp() override {
        good_ = BeastClient::connect(server_.port(), ORIGIN, server_token());
        ASSERT_TRUE(good_);
        ASSERT_TRUE(server_.wait_for_session(ORIGIN));
    }
    // The good client does not ping: a long liveness period keeps it while the phases run.
    TestServer server_{std::chrono::minutes(5)};
    std::unique_ptr<BeastClient> good_;
};

TEST_F(Abuse, AThousandConnectionsWithBadTokensOpenNoSession) {
    const std::size_t before = resident_kib();
    std::vector<std::thread> workers;
    std::atomic<int> refused{0};
    for (int w = 0; w < 10; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < 100; ++i) {
                const auto headers = upgrade_headers("intruder-" + std::to_string(w),
                                                     "bad-token-" + std::to_string(i));
                if (http_exchange(server_.port(), "GET", "/ws", headers).status == 401) ++refused;
            }
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(refused.load(), 1000);
    expect_served(*good_, 1);
    auto state = server_.registry()->state.try_read();
    ASSERT_TRUE(state);
    EXPECT_THAT(registered_origins(**state), ::testing::ElementsAre(ORIGIN));
    if (before) {
        EXPECT_LT(resident_kib(), before + 64 * 1024);
    }
}

TEST_F(Abuse, AFloodOfMalformedFramesIsDroppedAndTheSessionGoesOn) {
    auto attacker =
        RawWsClient::connect(server_.port(), upgrade_headers("flooder", server_token()));
    ASSERT_TRUE(attacker);
    const std::string garbage[] = {
        " ",
        "{",
        "[1,2,3]",
        "null",
        R"({"path":1})",
        R"({"code":0,"kind":"Ok","headers":{"request_id":"x"},"data":{}})",
        std::string(4096, '\xff')};
    for (int i = 0; i < 2000; ++i) {
        const std::string& text = garbage[i % std::size(garbage)];
        // Text frames must be UTF-8 (the layer closes the connection otherwise): bytes go binary.
        const bool bytes = i % 3 == 0 || text.front() == '\xff';
        ASSERT_TRUE(attacker->send_frame(bytes ? 2 : 1, text));
    }
    // One request after the flood is still answered on the flooding session itself.
    ASSERT_TRUE(attacker->send_frame(1, echo_request(77)));
    std::optional<RawWsClient::Frame> frame;
    do frame = attacker->read_frame(10s);
    while (frame && frame->opcode != 1);
    ASSERT_TRUE(frame);
    EXPECT_NE(frame->payload.find("\"request_id\":77"), std::string::npos);
    expect_served(*good_, 2);
}

TEST_F(Abuse, BrokenFramingEndsOnlyThatConnection) {
    const std::string broken[] = {
        std::string("\x81\x05hello", 7),                     // unmasked client frame
        std::string("\x8f\x80\x00\x00\x00\x00", 6),          // unknown opcode
        std::string("\x89\xfe\x01\x00\x00\x00\x00\x00", 8),  // control frame longer than 125
        std::string("\x81\xff\x7f\xff\xff\xff\xff\xff\xff\xff\x00\x00\x00\x00", 14),  // 2^63 bytes
    };
    for (const std::string& bytes : broken) {
        auto attacker =
            RawWsClient::connect(server_.port(), upgrade_headers("framer", server_token()));
        ASSERT_TRUE(attacker);
        ASSERT_TRUE(attacker->send_raw(bytes));
        EXPECT_TRUE(attacker->wait_closed(5s));
    }
    expect_served(*good_, 3);
}

TEST_F(Abuse, HalfOpenConnectionsDoNotStopTheServer) {
    asio::io_context io;
    std::vector<tcp::socket> sockets;
    for (int i = 0; i < 200; ++i) {
        tcp::socket socket(io);
        boost::system::error_code ec;
        socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), server_.port()), ec);
        ASSERT_FALSE(ec);
        // Some send half a request head, some nothing at all.
        if (i % 2 == 0)
            asio::write(socket, asio::buffer(std::string("GET /ws HTTP/1.1\r\nHost: x\r\n")), ec);
        sockets.push_back(std::move(socket));
    }
    expect_served(*good_, 4);
    const auto answer = http_exchange(
        server_.port(), "POST", "/http",
        {{"origin", ORIGIN}, {"token", server_token()}, {"Content-Type", "application/json"}},
        echo_request(5));
    EXPECT_EQ(answer.status, 200u);
}

TEST_F(Abuse, OversizedBodiesAreRefusedAndForgotten) {
    const std::size_t before = resident_kib();
    const std::string body(3 * 1024 * 1024, ' ');
    for (int i = 0; i < 10; ++i) {
        const auto answer = http_exchange(
            server_.port(), "POST", "/http",
            {{"origin", ORIGIN}, {"token", server_token()}, {"Content-Type", "application/json"}},
            body);
        EXPECT_EQ(answer.status, 413u);
    }
    // A WebSocket message above the session limit ends that connection only.
    auto attacker = RawWsClient::connect(server_.port(), upgrade_headers("big", server_token()));
    ASSERT_TRUE(attacker);
    (void)attacker->send_frame(1, std::string(WS_MESSAGE_LIMIT + 1, 'x'));
    EXPECT_TRUE(attacker->wait_closed(10s));
    expect_served(*good_, 6);
    if (before) {
        EXPECT_LT(resident_kib(), before + 128 * 1024);
    }
}

}  // namespace
}  // namespace velto_engine::socket_server
