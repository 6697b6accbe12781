// route_table.cpp -- the routes the engine serves, by group. A route group adds its list here;
// the dispatcher and the server stay as they are.
#include <vector>

#include "velto-engine/socket_server/request_handler/dispatcher.hpp"

namespace velto_engine::socket_server::request_handler {

std::span<const Route> route_table() {
    static const std::vector<Route> routes = [] {
        std::vector<Route> all;
        return all;
    }();
    return routes;
}

}  // namespace velto_engine::socket_server::request_handler
