// route_table.cpp -- the routes the engine serves, by group. A route group adds its list here;
// the dispatcher and the server stay as they are.
#include <vector>

#include "velto-engine/socket_server/request_handler/dispatcher.hpp"
#include "velto-engine/socket_server/request_handler/route_groups.hpp"

namespace velto_engine::socket_server::request_handler {

std::span<const Route> route_table() {
    static const std::vector<Route> routes = [] {
        std::vector<Route> all;
        for (auto group : {keymap_routes(), system_routes(), settings_routes(), service_routes(),
                           feedback_routes()})
            all.insert(all.end(), group.begin(), group.end());
        return all;
    }();
    return routes;
}

}  // namespace velto_engine::socket_server::request_handler
