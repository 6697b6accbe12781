// socket_bench_engine.cpp -- the engine's local server that socket_server_bench measures, over
// one small route (the echo server it is set beside is in socket_bench_echo.cpp).
#include <future>
#include <memory>
#include <optional>

#include "socket_bench_servers.hpp"
#include "velto-engine/socket_server/local_server.hpp"
#include "velto-engine/socket_server/request_handler/route_groups.hpp"

namespace socket_bench {
namespace {

namespace ss = velto_engine::socket_server;
namespace rh = velto_engine::socket_server::request_handler;

rh::VlResponse small_route(const rh::RequestContext& context) {
    return rh::respond(velto_lib::socket::OK, velto_lib::json::Json{{"n", context.request.data}});
}
// A route that never blocks, written as a plain function as the engine's reading routes are:
// answered on the session's strand without a task.
constexpr rh::Route ROUTES[] = {
    rh::never_blocking<small_route>(rh::RequestMethod::get, "/vle/small")};

// The engine's server on a runtime of its own, for the whole benchmark run.
struct EngineServer {
    velto_lib::async::Runtime runtime{4};
    rh::RouteTable routes{ROUTES};
    std::optional<velto_lib::async::OneshotSender<ss::StopSignal>> stop;
    std::uint16_t port = 0;

    EngineServer() {
        auto [tx, rx] = velto_lib::async::oneshot<ss::StopSignal>();
        stop.emplace(std::move(tx));
        auto bound = std::make_shared<std::promise<std::uint16_t>>();
        auto future = bound->get_future();
        ss::ServerConfig config{
            .registry = std::make_shared<ss::SessionRegistry>(),
            .routes = &routes,
            // The measuring clients do not ping; the watchdog must not close them meanwhile.
            .liveness_period = std::chrono::minutes(10),
            .on_bound = [bound](std::uint16_t p) -> velto_lib::async::Task<void> {
                bound->set_value(p);
                co_return;
            },
        };
        runtime.spawn("bench",
                      [](ss::ServerConfig c, velto_lib::async::OneshotReceiver<ss::StopSignal> r)
                          -> velto_lib::async::Task<void> {
                          (void)co_await ss::serve_local(std::move(c), std::move(r));
                      }(std::move(config), std::move(rx)));
        port = future.get();
    }
};

}  // namespace

// Never destroyed: its sessions are still open when the process ends.
std::uint16_t engine_server_port() {
    static auto* server = new EngineServer;
    return server->port;
}

}  // namespace socket_bench
