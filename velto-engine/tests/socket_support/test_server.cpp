#include "velto-engine/tests/socket_support/test_server.hpp"

#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "velto-engine/socket_server/send_request.hpp"
#include "velto-lib/async/oneshot.hpp"
#include "velto-lib/async/time.hpp"

namespace velto_engine::socket_server::testing {

namespace {
namespace rh = request_handler;
using velto_lib::async::Task;
using velto_lib::json::Json;

Task<rh::VlResponse> echo(const rh::RequestContext& context) {
    co_return rh::respond(velto_lib::socket::OK, Json{{"data", context.request.data}});
}
Task<rh::VlResponse> slow(const rh::RequestContext& context) {
    co_await velto_lib::async::sleep_for(std::chrono::milliseconds(300));
    co_return rh::respond(velto_lib::socket::OK, Json{{"data", context.request.data}});
}
Task<rh::VlResponse> answer_headers(const rh::RequestContext&) {
    rh::VlResponse response = rh::respond(velto_lib::socket::OK);
    response.headers = Json{{"request_id", "mine"}, {"kept", true}};
    co_return response;
}

// Asks the UI program ({"path", "data"}) and answers with its answer's data under "answer".
Task<rh::VlResponse> ask_back(const rh::RequestContext& context) {
    using velto_lib::socket::VlResponse;
    auto [tx, rx] = velto_lib::async::oneshot<VlResponse>();
    auto answered = std::make_shared<velto_lib::async::OneshotSender<VlResponse>>(std::move(tx));
    const Json& data = context.request.data;
    auto request =
        velto_lib::socket::new_request(rh::RequestMethod::get, data.value("path", std::string()),
                                       data.value("data", Json::object()));
    // Built before the awaits: GCC 12 destroys temporaries of an await expression twice.
    std::optional<ResponseCallback> callback = [answered](VlResponse response) {
        (void)answered->send(std::move(response));
    };
    auto delivery = deliver_request(context.registry, std::string(UI_ORIGIN), std::move(request),
                                    std::move(callback));
    auto delivered = co_await std::move(delivery);
    if (!delivered)
        co_return rh::respond(velto_lib::socket::INTERNAL_ERROR,
                              Json{{"error", delivered.error().what()}});
    auto waited = velto_lib::async::timeout(std::chrono::seconds(5), rx.recv());
    auto answer = co_await std::move(waited);
    if (!answer || !*answer)
        co_return rh::respond(velto_lib::socket::INTERNAL_ERROR, Json{{"error", "no answer"}});
    co_return rh::respond(velto_lib::socket::OK, Json{{"answer", (**answer).data}});
}

constexpr rh::Route ROUTES[] = {
    {rh::RequestMethod::get, "/vle/echo", echo},
    {rh::RequestMethod::get, "/vle/slow", slow},
    {rh::RequestMethod::get, "/vle/answer-headers", answer_headers},
    {rh::RequestMethod::get, "/vle/ask-back", ask_back},
};

constexpr auto LIMIT = std::chrono::seconds(10);
}  // namespace

std::span<const rh::Route> test_routes() {
    return ROUTES;
}

TestServer::TestServer(std::chrono::milliseconds liveness_period, std::span<const rh::Route> routes,
                       std::shared_ptr<SessionRegistry> registry)
    : state_(std::make_unique<State>(
          registry ? std::move(registry) : std::make_shared<SessionRegistry>(), routes)) {
    auto [tx, rx] = velto_lib::async::oneshot<StopSignal>();
    stop_.emplace(std::move(tx));
    auto bound = std::make_shared<std::promise<std::uint16_t>>();
    auto bound_port = bound->get_future();
    ServerConfig config{
        .registry = state_->registry,
        .routes = &state_->routes,
        .liveness_period = liveness_period,
        .on_bound = [bound](std::uint16_t port) -> Task<void> {
            bound->set_value(port);
            co_return;
        },
    };
    served_ = state_->runtime.spawn_future(serve_local(std::move(config), std::move(rx)));
    if (bound_port.wait_for(LIMIT) == std::future_status::ready) port_ = bound_port.get();
}

TestServer::~TestServer() {
    stop();
    // Reachable from a global until the process ends, so leak checks don't count it.
    static auto* retired = new std::vector<std::unique_ptr<State>>();
    static std::mutex retired_mutex;
    std::lock_guard lock(retired_mutex);
    retired->push_back(std::move(state_));
}

void TestServer::stop() {
    if (!stop_) return;
    (void)stop_->send(StopSignal{});
    stop_.reset();
    (void)served_.wait_for(LIMIT);
}

std::optional<SessionId> TestServer::session_of(const std::string& origin) {
    auto answer =
        state_->runtime.spawn_future([](std::shared_ptr<SessionRegistry> registry,
                                        std::string origin) -> Task<std::optional<SessionId>> {
            auto state = co_await registry->state.read();
            auto it = state->origin_sessions.find(origin);
            if (it == state->origin_sessions.end()) co_return std::nullopt;
            co_return it->second;
        }(state_->registry, origin));
    if (answer.wait_for(LIMIT) != std::future_status::ready) return std::nullopt;
    return answer.get();
}

bool TestServer::wait_for_session(const std::string& origin, std::optional<SessionId> not_this) {
    const auto until = std::chrono::steady_clock::now() + LIMIT;
    while (std::chrono::steady_clock::now() < until) {
        auto id = session_of(origin);
        if (id && id != not_this) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

bool TestServer::wait_for_no_session(const std::string& origin, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (!session_of(origin)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace velto_engine::socket_server::testing
