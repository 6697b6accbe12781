// system_routes.cpp -- the link check, the engine's environment, the layer stack, the last
// foreground application, desktop windows and the registered sessions. These routes log nothing.
#include "velto-engine/app/app.hpp"
#include "velto-engine/config/config_notifications.hpp"
#include "velto-engine/config/config_paths.hpp"
#include "velto-engine/config/config_state.hpp"
#include "velto-engine/foreground/foreground_app_snapshot.hpp"
#include "velto-engine/socket_server/request_handler/route_groups.hpp"
#include "velto-lib/json/json_parser.hpp"
#include "velto-platform/window/app_windows.hpp"

namespace velto_engine::socket_server::request_handler {
namespace {

namespace app_windows = velto_platform::window::app_windows;
using velto_lib::json::Json;
using velto_lib::socket::INTERNAL_ERROR;
using velto_lib::socket::OK;
using velto_platform::window::AppWindowInfo;

// Shared answer of the window handlers for a call that did not work: the text goes out under
// "error" with the INTERNAL_ERROR status, also when the request itself lacked a usable id or name.
VlResponse failure(const std::string& text) {
    return respond(INTERNAL_ERROR, Json{{"error", text}});
}

// The one JSON shape of a window, used for the list and for the current window alike. The "id"
// given here is what the focus route takes back to pick that exact window.
Json window_to_value(const AppWindowInfo& window) {
    return Json{{"id", window.id},
                {"title", window.title},
                {"app_name", window.app_name},
                {"pid", static_cast<std::int64_t>(window.pid)}};
}

// The ids of the current keymap's base layers, in keymap order.
std::vector<std::string> base_layer_ids() {
    // Stays empty while no keymap is loaded, so the caller then reports an empty stack rather than
    // an error. `current` holds the snapshot for the whole loop.
    std::vector<std::string> ids;
    if (auto current = config::loaded_config_snapshot()) {
        for (const auto& layer : current->layers)
            if (layer.activation.type == velto_lib::layer_schema::ActivationType::base)
                ids.push_back(layer.id);
    }
    return ids;
}

// A JSON integer that is not negative; anything else counts as absent.
std::optional<std::uint64_t> window_id(const Json& data) {
    if (!data.is_object()) return std::nullopt;
    const auto id = data.find("id");
    if (id == data.end()) return std::nullopt;
    // Taken first because an unsigned value may exceed the signed range, where the next test would
    // misread it. So 7 is accepted here, -7 fails both tests, and 7.0 or "7" is no integer at all;
    // each of those three counts as absent.
    if (id->is_number_unsigned()) return id->get<std::uint64_t>();
    if (id->is_number_integer() && id->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(id->get<std::int64_t>());
    return std::nullopt;
}

VlResponse ws_connect(const RequestContext&) {
    return respond(OK, Json{{"msg", "connect success!"}});
}

// Answers with the status alone and changes nothing: a session is entered in the registry when its
// connection is set up, by `register_session`, not by this request.
VlResponse client_register(const RequestContext&) {
    return respond(OK);
}

// The fallback stands in only for a missing snapshot. A stack that is present but empty is
// reported as empty. As an argument of `value_or`, `base_layer_ids()` runs on each call, even when
// its result is not used.
VlResponse layer_stack(const RequestContext&) {
    // Before the first layer change: the base layers of the keymap.
    std::vector<std::string> stack = config::layer_stack_snapshot().value_or(base_layer_ids());
    return respond(OK, Json{{"active", std::move(stack)}});
}

VlResponse environment(const RequestContext&) {
    const auto& env = app::app_accessor().env;
    return respond(OK, Json{{"host_app_version", env.host_app_version},
                            {"host_app_build_number", env.host_app_build_number},
                            {"log_level", env.log_level},
                            {"log_dir", config::path_text(env.log_dir)},
                            {"app_data_dir", config::path_text(env.app_data_dir)},
                            {"db_dir", config::path_text(env.db_dir)}});
}

// The stored text has three outcomes, all with status OK: nothing stored gives a null body, text
// that parses is returned as that JSON value, and other text is wrapped under "raw". A client must
// tell them apart by the body.
VlResponse app_info(const RequestContext&) {
    const auto text = foreground::foreground_app_snapshot().get();
    if (!text) return respond(OK, Json(nullptr));
    auto parsed = velto_lib::json::parse_json(*text);
    if (!parsed) return respond(OK, Json{{"raw", *text}});
    return respond(OK, std::move(*parsed));
}

VlResponse list_windows(const RequestContext&) {
    Json windows = Json::array();
    for (const auto& window : app_windows::list_app_windows())
        windows.push_back(window_to_value(window));
    return respond(OK, std::move(windows));
}

// Unlike the stored snapshot behind `app_info`, this asks the platform at the time of the request,
// and a platform error becomes the failure answer.
VlResponse current_window(const RequestContext&) {
    auto window = app_windows::foreground_app_info();
    if (!window) return failure(window.error().message);
    return respond(OK, window_to_value(*window));
}

VlResponse focus_window(const RequestContext& context) {
    const Json& data = context.request.data;
    // An id wins over a name when both are given. An unusable id does not end the request: {"id":
    // -1, "name": "Notes"} is handled by name. Data that is not an object reaches the last branch,
    // as `window_id` and the name test both check for that before searching.
    std::expected<bool, velto_lib::Error> activated;
    if (const auto id = window_id(data)) {
        activated = app_windows::activate_window_by_id(*id);
    } else if (const auto name = data.is_object() ? data.find("name") : data.end();
               data.is_object() && name != data.end() && name->is_string()) {
        activated = app_windows::activate_app_window(name->get_ref<const std::string&>());
    } else {
        return failure("Provide 'name' or 'id' in request data");
    }
    // Two different negatives: an error of the platform call becomes a failure answer, while a
    // call that worked but returned false is still OK, with "success" false.
    if (!activated) return failure(activated.error().message);
    return respond(OK, Json{{"success", *activated}});
}

// Sorted so that the answer does not depend on the order in which the registry yields the origins.
VlResponse sessions_answer(std::vector<std::string> origins) {
    std::sort(origins.begin(), origins.end());
    return respond(OK, Json{{"sessions", std::move(origins)}});
}

// A coroutine keeps only the reference to `context`, so the caller must keep the context alive
// until this task is done.
velto_lib::async::Task<VlResponse> socket_sessions(const RequestContext& context) {
    std::vector<std::string> origins;
    {
        // The inner block limits the read lock to the copying. Sorting and building the answer
        // happen after it is released, so a session waiting to register is not held up by them.
        auto state = co_await context.registry->state.read();
        origins = registered_origins(*state);
    }
    co_return sessions_answer(std::move(origins));
}

// Handlers in `never_blocking` are answered on the session's strand before its next frame is read,
// so a slow one would hold up that client. The window handlers call into the desktop and
// `socket_sessions` waits for the registry lock, so they are listed without that wrapper. Check
// this before moving a route from one form to the other.
constexpr Route ROUTES[] = {
    never_blocking<ws_connect>(RequestMethod::get, "/vle/ws-connect"),
    never_blocking<client_register>(RequestMethod::put, "/vle/client-register"),
    never_blocking<layer_stack>(RequestMethod::get, "/vle/layer-stack"),
    never_blocking<environment>(RequestMethod::get, "/vle/environment"),
    never_blocking<app_info>(RequestMethod::get, "/vle/app-info"),
    {RequestMethod::get, "/vle/dv/windows", sync_route<list_windows>},
    {RequestMethod::get, "/vle/dv/windows/current", sync_route<current_window>},
    {RequestMethod::put, "/vle/dv/windows/focus", sync_route<focus_window>},
    {RequestMethod::get, "/vle/debug/socket-sessions", socket_sessions},
};

}  // namespace

// The span points into a constant array with static storage, so it stays valid for the life of the
// program.
std::span<const Route> system_routes() {
    return ROUTES;
}

}  // namespace velto_engine::socket_server::request_handler
