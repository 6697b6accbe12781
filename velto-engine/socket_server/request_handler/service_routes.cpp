// service_routes.cpp -- routes that hand work to services elsewhere: key-set recording for the
// preferences pages, a toast on a page's behalf, and the shell's update functions. Only the toast
// route waits, for the toast's show.
#include <limits>

#include "velto-engine/app/app.hpp"
#include "velto-engine/app/update_check_state.hpp"
#include "velto-engine/event_emitter/event_emitter.hpp"
#include "velto-engine/key_action/action_controller.hpp"
#include "velto-engine/key_action/keyboard_handling_mode.hpp"
#include "velto-engine/recording/recording.hpp"
#include "velto-engine/socket_server/request_handler/route_groups.hpp"
#include "velto-engine/ui/toast.hpp"
#include "velto-lib/log/log.hpp"

namespace velto_engine::socket_server::request_handler {
namespace {

namespace event_emitter = velto_engine::event_emitter;
using event_emitter::CallFnName;
using key_action::KeyboardHandlingMode;
using velto_lib::json::Json;
using velto_lib::socket::BAD_REQUEST;
using velto_lib::socket::OK;
using Task = velto_lib::async::Task<VlResponse>;

// Passes requests on to the recording loop, the toast or the event buses, and mostly answers OK
// without learning the outcome. Starting and stopping a recording are two requests joined by
// shared state: the stop sender in the store and the process-wide keyboard mode. The update and
// quit routes become CallFn events on the external bus, so OK means only that the event was
// emitted. The update check state is the exception that returns stored data.
constexpr std::string_view APP_TARGET = "velto_engine::app";

// Sets up both channels first, then spawns the loop, and only then switches the keyboard mode, so
// the event receiver exists before recording mode is on.
Task start_keyset_recording(const RequestContext&) {
    auto [stop, stop_rx] = velto_lib::async::oneshot<std::monostate>();
    auto events = event_emitter::take_receiver(event_emitter::emitter_internal(),
                                               event_emitter::EventKind::KeysetEvent);
    auto& app = app::app_accessor();
    // The sender taken out is dropped unsent, which ends the loop it belonged to.
    app.store->put_record_keyset_stop(std::move(stop));
    // The loop is spawned and not awaited, so the request is answered while recording goes on. It
    // owns both receivers and ends through the sender kept in the store.
    velto_lib::async::spawn(app.action_controller->executor, APP_TARGET,
                            recording::record_keyset_start(std::move(stop_rx), std::move(events)));
    auto& mode = key_action::keyboard_event_handling_way();
    // Only Normal gives way to Recording; another mode in force is left alone, and the loop is
    // started all the same.
    if (mode.load() == KeyboardHandlingMode::Normal) mode.store(KeyboardHandlingMode::Recording);
    recording::refresh_custom_modifier_vks(true);
    co_return respond(OK);
}

// Undoes what the start did and can be called with no recording running: the mode is then left as
// it is, no signal is sent, and the answer is still OK.
Task record_keyset_stop(const RequestContext&) {
    recording::refresh_custom_modifier_vks(false);
    auto& mode = key_action::keyboard_event_handling_way();
    if (mode.load() == KeyboardHandlingMode::Recording) mode.store(KeyboardHandlingMode::Normal);
    if (auto stop = app::app_accessor().store->take_record_keyset_stop()) {
        // A failed send is logged and does not change the answer.
        if (!stop->send(std::monostate{}))
            VLOG_ERROR(APP_TARGET, "record_keyset_stop got err -> ()");
    }
    co_return respond(OK);
}

// A non-negative integer that fits 32 bits; anything else (a larger one included) is none,
// which gives the toast its own duration. The number is the toast's duration in milliseconds.
std::optional<std::uint32_t> toast_duration(const Json& data) {
    const auto member = data.is_object() ? data.find("duration_secs") : data.end();
    if (!data.is_object() || member == data.end()) return std::nullopt;
    std::uint64_t value = 0;
    // A non-negative number may be held as unsigned or as signed, depending on how the JSON value
    // was made, so both forms are accepted. -1, 2.0 and "5" all end in nullopt.
    if (member->is_number_unsigned()) {
        value = member->get<std::uint64_t>();
    } else if (member->is_number_integer() && member->get<std::int64_t>() >= 0) {
        value = static_cast<std::uint64_t>(member->get<std::int64_t>());
    } else {
        return std::nullopt;
    }
    // Compared in 64 bits before the cast: 4294967295 is kept, while 4294967296 gives nullopt and
    // would otherwise wrap to 0.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

Task utils_show_toast(const RequestContext& context) {
    const Json& data = context.request.data;
    const auto msg = data.is_object() ? data.find("msg") : data.end();
    // A missing or non-string "msg" becomes an empty text and the toast is still requested; this
    // route refuses no input.
    std::string text = data.is_object() && msg != data.end() && msg->is_string()
                           ? msg->get<std::string>()
                           : std::string();
    (void)co_await ui::toast::relative_shared().show(std::move(text), toast_duration(data));
    co_return respond(OK);
}

void emit_call_fn(CallFnName fn, std::vector<Json> params = {}) {
    event_emitter::emit(
        event_emitter::emitter_external(),
        {event_emitter::CallFnData{fn, std::move(params)}, event_emitter::EventKind::CallFn});
}

// A plain function, in keeping with the note in route_groups.hpp about braced temporaries in
// coroutines. push_back makes info exactly one parameter even when it is an array: [1, 2] arrives
// as one value and not two.
void emit_install_update(const Json& info) {
    std::vector<Json> params;
    params.push_back(info);
    emit_call_fn(CallFnName::InstallUpdate, std::move(params));
}

// Returns as soon as the event is out; the answer carries no result of the check.
Task check_updates(const RequestContext&) {
    emit_call_fn(CallFnName::CheckForUpdates);
    co_return respond(OK);
}

Task check_available_updates(const RequestContext&) {
    emit_call_fn(CallFnName::CheckForAvailableUpdates);
    co_return respond(OK);
}

Task install_update(const RequestContext& context) {
    const Json& data = context.request.data;
    const auto info = data.is_object() ? data.find("update_info") : data.end();
    // Only the presence of "update_info" is checked. Its content is passed on as it came, and
    // {"update_info": null} counts as present.
    if (!data.is_object() || info == data.end()) co_return respond(BAD_REQUEST);
    emit_install_update(*info);
    co_return respond(OK);
}

Task quit(const RequestContext&) {
    emit_call_fn(CallFnName::QuitDravel);
    co_return respond(OK);
}

// With no result stored the answer is an empty object and not null. Being a plain function lets it
// be registered as never blocking.
VlResponse get_update_check_state(const RequestContext&) {
    return respond(OK, app::update_check_result().value_or(Json::object()));
}

// The coroutine handlers are listed directly and keep Blocking::may. The toast route depends on
// that, because it suspends until the show has ended.
constexpr Route ROUTES[] = {
    {RequestMethod::put, "/vle/keyset/recording-start", start_keyset_recording},
    {RequestMethod::put, "/vle/keyset/recording-stop", record_keyset_stop},
    {RequestMethod::put, "/vle/utils/show-toast", utils_show_toast},
    {RequestMethod::put, "/vle/check-updates", check_updates},
    {RequestMethod::put, "/vle/check-available-updates", check_available_updates},
    {RequestMethod::put, "/vle/updater/install", install_update},
    {RequestMethod::put, "/vle/updater/quit", quit},
    never_blocking<get_update_check_state>(RequestMethod::get, "/vle/updater/check-state"),
};

}  // namespace

std::span<const Route> service_routes() {
    return ROUTES;
}

}  // namespace velto_engine::socket_server::request_handler
