// The engine link against the engine's own local server (its test executable over the test
// routes, on 127.0.0.1): the token the engine made, a request each way over one session, and a
// wrong token that gets no session.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "test-support/test_paths.hpp"
#include "velto/socket_client/engine_link.hpp"
#include "velto/tests/sim_ui.hpp"

namespace velto::test {
namespace {

using socket_client::EngineLink;
using socket_client::LinkTimings;

// The server process: it prints {"port", "token"} once it listens and ends when its standard
// input closes.
class EngineServerProcess {
  public:
    // Any failure here leaves port at 0, which the tests check before they use the link. The
    // constructor blocks until the server prints its first line or its output closes.
    EngineServerProcess() {
        int in[2], out[2];
        // The close-on-exec flag drops the child's original pipe ends at execl, while the dup2
        // copies on 0 and 1 stay open. Without it the server would hold the write end of its own
        // input and never see that input close.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            execl(DRAVEL_SOCKET_TEST_SERVER, DRAVEL_SOCKET_TEST_SERVER, nullptr);
            // Reached only when execl fails. _exit skips the exit handlers and stdio buffers that
            // the child copied from the test process.
            _exit(127);
        }
        // The parent gives up the child's ends. Were out[1] kept open here, fgets would wait
        // forever on a server that died before printing.
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        std::unique_ptr<FILE, int (*)(FILE*)> lines(fdopen(out[0], "r"), fclose);
        char line[512];
        if (pid_ > 0 && lines && std::fgets(line, sizeof line, lines.get())) {
            // With exceptions off, a line that is not JSON gives a discarded value, which is no
            // object, so port and token keep their defaults.
            const auto first = Json::parse(line, nullptr, false);
            if (first.is_object()) {
                port = first.value("port", 0);
                token = first.value("token", std::string());
            }
        }
    }
    ~EngineServerProcess() {
        // Closing the input asks the server to end, so it must come before the wait.
        if (stdin_ >= 0) close(stdin_);
        if (pid_ > 0) {
            int status = 0;
            // Up to 500 polls 10 ms apart give the server about 5 seconds to end by itself.
            for (int i = 0; i < 500 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(10'000);
            // If the loop already reaped the child, this call returns -1 and the kill is skipped,
            // so no signal goes to a process id that is no longer ours. A 0 means it still runs.
            if (waitpid(pid_, &status, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            }
        }
    }
    // A copy would close the same descriptor and wait for the same process twice.
    EngineServerProcess(const EngineServerProcess&) = delete;
    EngineServerProcess& operator=(const EngineServerProcess&) = delete;

    std::uint16_t port = 0;
    std::string token;

  private:
    pid_t pid_ = -1;
    int stdin_ = -1;
};

struct RealServerLink {
    explicit RealServerLink(bool right_token) {
        link = std::make_unique<EngineLink>(socket_client::LinkSetup{
            .runtime = &runtime,
            .environment =
                [this, right_token] {
                    // The lambda reads port and token through this, so the fixture must stay at
                    // one address while the link lives.
                    auto env = test_environment();
                    env.socket_port = server.port;
                    env.socket_token = right_token ? server.token : "not-" + server.token;
                    return env;
                },
            .serve = [](VlRequest r)
                -> velto_lib::async::Task<std::optional<socket_client::EngineAnswer>> {
                // The answer repeats the path and data it was asked with, so a test can see that
                // the engine's request really arrived here.
                VlResponse answer = velto_lib::socket::new_response(velto_lib::socket::OK);
                answer.data = Json{{"served", r.path}, {"data", r.data}};
                co_return answer;
            },
            .exit_app = [] {},
            .timings = LinkTimings{.heartbeat_period = std::chrono::milliseconds(250),
                                   .probe_limit = std::chrono::milliseconds(500),
                                   .exit_pause = std::chrono::milliseconds(100),
                                   .handshake_limit = std::chrono::milliseconds(2000)}});
    }

    // Runs the request on the runtime and blocks the test thread until the answer comes or
    // get_within gives up.
    VlResponse send(std::string path, Json data) {
        auto answer = runtime.spawn_future(link->send_to_server(
            VlRequest{std::move(path), RequestMethod::get, std::move(data), Json::object()}));
        return get_within(answer);
    }

    // Members are destroyed from the last to the first: the link goes while its runtime still
    // exists, and the server process ends after both.
    EngineServerProcess server;
    velto_lib::async::Runtime runtime{2};  // after everything its tasks use
    std::unique_ptr<EngineLink> link;
};

TEST(EngineLinkToTheEngineServer, ARequestEachWayWithTheServersToken) {
    RealServerLink f(true);
    ASSERT_NE(f.server.port, 0) << "the server did not start";
    EXPECT_EQ(f.server.token.size(), 21u);

    const VlResponse echo = f.send("/vle/echo", Json{{"n", 1}});
    EXPECT_EQ(echo.code, 0u);
    EXPECT_EQ(echo.data, (Json{{"data", {{"n", 1}}}}));

    // The engine asks the UI program on the session it registered under the UI program's origin;
    // the answer comes back inside the engine's answer.
    const VlResponse asked =
        f.send("/vle/ask-back", Json{{"path", "/vlf/probe"}, {"data", {{"x", 2}}}});
    EXPECT_EQ(asked.code, 0u) << asked.data.dump();
    // The outer "answer" is the engine's; the object inside it is what serve built from
    // "/vlf/probe" and x = 2.
    EXPECT_EQ(asked.data, (Json{{"answer", {{"served", "/vlf/probe"}, {"data", {{"x", 2}}}}}}));
}

TEST(EngineLinkToTheEngineServer, AWrongTokenGetsNoSession) {
    RealServerLink f(false);
    // Without this check, a server that never started could pass for one that refused the token.
    ASSERT_NE(f.server.port, 0) << "the server did not start";
    const VlResponse refused = f.send("/vle/echo", Json::object());
    EXPECT_EQ(refused.code, 500u);
    EXPECT_EQ(refused.data, (Json{{"error", socket_client::NO_RESPONSE_TEXT}}));
}

}  // namespace
}  // namespace velto::test
