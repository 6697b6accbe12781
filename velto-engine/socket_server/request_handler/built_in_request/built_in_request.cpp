/*
 * Sends the engine's own requests to the UI program by two roads. Window and toast requests go
 * through the UI request queue, while exits and pushes go straight to the session registered under
 * UI_ORIGIN in the launcher's registry. Key-sequence progress is numbered and emitted on the bus
 * by the caller's thread, then built into JSON and delivered by a spawned task. The progress
 * counter and the epoch are the state kept here for the whole process.
 */
#include "velto-engine/socket_server/request_handler/built_in_request/built_in_request.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "velto-engine/app/engine_runtime.hpp"
#include "velto-engine/event_emitter/event_emitter.hpp"
#include "velto-engine/ui/launcher.hpp"
#include "velto-engine/ui/ui_requests.hpp"
#include "velto-lib/async/time.hpp"
#include "velto-lib/log/log.hpp"
#include "velto-platform/window/screen.hpp"
#include "velto-platform/window/window.hpp"

namespace velto_engine::socket_server::built_in_request {

namespace {
constexpr std::string_view TARGET = "velto_engine::socket_server::built_in_request";
namespace ev = event_emitter;
using velto_lib::async::Task;
using velto_lib::socket::RequestMethod;

// Shared by all threads that emit progress. fetch_add returns the value before the addition, so
// the first progress of a process carries 0.
std::atomic<std::uint64_t> progress_emit_seq{0};

// The JSON shape depends on the case: InFlight is a bare string, the others are objects with one
// member named after the case, such as {"Completed":{"leaf_action_type":...}}. A reader must
// accept both shapes.
Json outcome_value(const ev::KeySequenceOutcome& outcome) {
    if (std::holds_alternative<ev::InFlight>(outcome)) return "InFlight";
    if (const auto* done = std::get_if<ev::Completed>(&outcome))
        return Json{{"Completed", Json{{"leaf_action_type", done->leaf_action_type}}}};
    // Reached only when the two cases above did not match. A further alternative added to the
    // variant would make std::get throw here, so it needs its own branch first.
    const auto& aborted = std::get<ev::Aborted>(outcome);
    return Json{{"Aborted", Json{{"reason", ev::name(aborted.reason)}}}};
}

// Keeps the member present with null, so a reader sees "no rectangle" instead of a missing key.
Json rect_or_null(const std::optional<Rect>& rect) {
    return rect ? hud_frame_to_value(*rect) : Json(nullptr);
}
}  // namespace

Task<Delivery> send_after_launch(std::string path, Json data) {
    return ui::ui_requests::ui_request_queue().send(std::move(path), std::move(data));
}

Delivery post_after_launch(std::string path, Json data) {
    return ui::ui_requests::ui_request_queue().post(std::move(path), std::move(data));
}

namespace {
// Both members are always written; a window opened without data carries "data": null.
Json window_activate_body(std::string window, Json data) {
    Json body = Json::object();
    body["window"] = std::move(window);
    body["data"] = std::move(data);
    return body;
}
}  // namespace

Task<Delivery> window_activate(std::string window, Json data) {
    return send_after_launch(std::string("/vlb/window/activate"),
                             window_activate_body(std::move(window), std::move(data)));
}

Delivery post_window_activate(std::string window, Json data) {
    return post_after_launch(std::string("/vlb/window/activate"),
                             window_activate_body(std::move(window), std::move(data)));
}

// The delivery result is dropped, so a key action does not learn here whether the window opened.
Task<void> dispatch_window_output(std::string window) {
    (void)co_await window_activate(std::move(window), Json(nullptr));
}

void request_ui_exit() {
    send_request_to_registered_session(
        ui::launcher::ui_launcher().registry(), UI_ORIGIN,
        velto_lib::socket::new_request(RequestMethod::put, "/vlb/exit"));
}

Task<Delivery> tell_ui_exit(std::chrono::milliseconds limit) {
    auto registry = ui::launcher::ui_launcher().registry();
    std::string origin(UI_ORIGIN);
    auto request = velto_lib::socket::new_request(RequestMethod::put, "/vlb/exit");
    // The limit is given twice: to the delivery itself and to the timeout around it, which bounds
    // the whole wait. The arguments are moved in, so nothing in the delivery refers to this
    // frame's locals.
    auto written = co_await velto_lib::async::timeout(
        limit,
        deliver_request_written(std::move(registry), std::move(origin), std::move(request), limit));
    // An empty outer result means the time ran out and becomes the NOT_WRITTEN error. Otherwise
    // the delivery's own result, success or error, is passed on as it is.
    if (!written) co_return std::unexpected(velto_lib::Error(std::string(NOT_WRITTEN)));
    co_return std::move(*written);
}

Json hud_frame_to_value(const Rect& rect) {
    return Json{{"origin", Json{{"x", rect.x}, {"y", rect.y}}},
                {"size", Json{{"width", rect.width}, {"height", rect.height}}}};
}

ForegroundGeometry snapshot_foreground_geometry(std::uint64_t timeout_ms,
                                                const velto_os::Desktop& desktop) {
    ForegroundGeometry geometry;
    geometry.timeout_ms = timeout_ms;
    const velto_os::WindowId foreground = desktop.windows.foreground_window();
    // Without a foreground window both rectangles stay empty, but the timeout is already set and
    // still reaches the UI program.
    if (foreground == 0) return geometry;
    // A window whose rectangle cannot be read leaves only `window` empty; the monitor is still
    // looked up.
    if (auto rect = desktop.windows.rect(foreground))
        geometry.window = velto_platform::window::rect_from(*rect);
    geometry.monitor = velto_platform::window::get_screen_rect_by_id(
        desktop.monitors.nearest_to_window(foreground), desktop);
    return geometry;
}

std::uint64_t progress_emit_epoch() {
    // The lambda runs once, at the first call, and later calls return the same number even if the
    // system clock is changed meanwhile.
    static const std::uint64_t epoch = [] {
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
        // Zero or a negative count, from a clock at or before 1970, would not fit the unsigned
        // epoch as a useful start, so the process id stands in.
        return ms > 0 ? static_cast<std::uint64_t>(ms) : static_cast<std::uint64_t>(getpid());
    }();
    return epoch;
}

Json key_sequence_progress_data(const ev::KeySequenceProgress& progress,
                                const ForegroundGeometry& geometry, std::uint64_t emit_seq,
                                std::uint64_t emit_epoch) {
    // Starts as an explicit array so that a progress without candidates is written as [] and not
    // as null.
    Json candidates = Json::array();
    for (const ev::Candidate& c : progress.candidates) {
        Json item = Json::object();
        item["segment"] = c.segment;
        item["label"] = c.label ? Json(*c.label) : Json(nullptr);
        item["is_prefix"] = c.is_prefix;
        candidates.push_back(std::move(item));
    }
    Json data = Json::object();
    data["window"] = "Hud";
    data["matched"] = progress.matched;
    data["candidates"] = std::move(candidates);
    data["outcome"] = outcome_value(progress.outcome);
    data["timeout_active"] = progress.timeout_active;
    data["container_rect"] = rect_or_null(geometry.window);
    data["screen_rect"] = rect_or_null(geometry.monitor);
    data["timeout_ms"] = geometry.timeout_ms;
    // The number restarts at 0 with each process, so it orders pushes only among those with the
    // same emit_epoch.
    data["emit_seq"] = emit_seq;
    data["emit_epoch"] = emit_epoch;
    return data;
}

Json layer_changed_data(const std::vector<std::string>& stack, const std::string& active_name) {
    Json data = Json::object();
    data["window"] = "Preferences";
    data["stack"] = stack;
    data["active_name"] = active_name;
    return data;
}

void emit_key_sequence_progress(ev::KeySequenceProgress progress, ForegroundGeometry geometry) {
    // Taken on the calling thread before the spawn, so the numbers follow the order of the calls.
    // If two progresses get 0 and 1 and their tasks finish the other way round, the receiver can
    // still tell that 1 is the newer.
    const std::uint64_t seq = progress_emit_seq.fetch_add(1);
    // The event gets a copy of `progress`, because the original is moved into the push task below.
    // Moving it here would leave the push with emptied fields.
    ev::emit(ev::emitter_external(), ev::Event{progress, ev::EventKind::KeySequenceProgress});
    app::engine_runtime().spawn(
        TARGET, push_key_sequence_progress(std::move(progress), std::move(geometry), seq));
}

Task<void> push_key_sequence_progress(ev::KeySequenceProgress progress, ForegroundGeometry geometry,
                                      std::uint64_t emit_seq) {
    // The body is built inside the task, which keeps this work off the thread that emitted the
    // progress. The parameters are taken by value because the task outlives the call that spawned
    // it.
    Json data = key_sequence_progress_data(progress, geometry, emit_seq, progress_emit_epoch());
    (void)co_await deliver_request(
        ui::launcher::ui_launcher().registry(), std::string(UI_ORIGIN),
        velto_lib::socket::new_request(RequestMethod::post, "/vlf/key-sequence/progress",
                                       std::move(data)),
        std::nullopt);
}

// Takes its arguments by value, so the stack and name belong to the task and stay valid until the
// body is built.
Task<void> push_layer_changed(std::vector<std::string> stack, std::string active_name) {
    (void)co_await deliver_request(
        ui::launcher::ui_launcher().registry(), std::string(UI_ORIGIN),
        velto_lib::socket::new_request(RequestMethod::post, "/vlf/layer/changed",
                                       layer_changed_data(stack, active_name)),
        std::nullopt);
}

}  // namespace velto_engine::socket_server::built_in_request
