// built_in_request.hpp -- the engine's own requests to the UI program: open a window, exit, and
// the pushes of layer changes and key-sequence progress to its pages. Window requests start the
// UI program when needed; pushes and the exit go only to a connected session. Tasks, except
// where a function says it returns at once (those are for any thread, the hook thread included).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velto-engine/event_emitter/event_payload.hpp"
#include "velto-engine/socket_server/send_request.hpp"
#include "velto-lib/async/runtime.hpp"
#include "velto-lib/json/json.hpp"
#include "velto-platform/os/desktop.hpp"
#include "velto-platform/window/window.hpp"

namespace velto_engine::socket_server::built_in_request {

using velto_lib::json::Json;
using velto_platform::window::Rect;

// PUT "/vlb/window/activate" with {"window": label, "data": data}, after starting the UI program
// when needed; an error when the request was dropped (logged as
// "window_activate.run_velto_if_not FAIL -> {}" or by the sender).
velto_lib::async::Task<Delivery> window_activate(std::string window, Json data);
// The same, queued before it returns, so windows asked for one after the other open in that
// order; an error only when the queue is full. For clicks and keys, which wait for no outcome.
Delivery post_window_activate(std::string window, Json data);

// PUT `path` with `data` to the UI program, after starting it when needed: the common road of
// window and toast requests. Queued behind the requests still waiting (while the UI program
// starts, or after its session ended); done once written, or dropped with the reason.
velto_lib::async::Task<Delivery> send_after_launch(std::string path, Json data);
// The same, returning once queued: an error only when the queue is full. For toasts, which an
// action must not wait for.
Delivery post_after_launch(std::string path, Json data);

// The window task of the key actions (show_preferences, show_cheat_sheet, edit_keymap).
velto_lib::async::Task<void> dispatch_window_output(std::string window);

// PUT "/vlb/exit" to a connected UI program; never starts it. Returns at once.
void request_ui_exit();

inline constexpr auto EXIT_WRITE_WAIT = std::chrono::milliseconds(500);
// The same for a quit: done once the session has written it, or after `limit` at the latest
// (an error then, and when no UI program is connected).
velto_lib::async::Task<Delivery> tell_ui_exit(std::chrono::milliseconds limit = EXIT_WRITE_WAIT);

// {"origin": {"x", "y"}, "size": {"width", "height"}} with floating-point numbers.
[[nodiscard]] Json hud_frame_to_value(const Rect& rect);

struct ForegroundGeometry {
    std::optional<Rect> window;   // the foreground window's rectangle
    std::optional<Rect> monitor;  // the whole monitor nearest to it
    std::uint64_t timeout_ms = 0;
};

// Only the foreground window's and its monitor's rectangles: no process or file is read, so the
// keyboard hook thread may call it before every progress.
[[nodiscard]] ForegroundGeometry snapshot_foreground_geometry(
    std::uint64_t timeout_ms, const velto_os::Desktop& desktop = velto_os::desktop());

// Emits the progress on the bus and spawns its push on `engine_runtime`. Returns at once.
void emit_key_sequence_progress(event_emitter::KeySequenceProgress progress,
                                ForegroundGeometry geometry);

// The push bodies, in their member order.
[[nodiscard]] Json key_sequence_progress_data(const event_emitter::KeySequenceProgress& progress,
                                              const ForegroundGeometry& geometry,
                                              std::uint64_t emit_seq, std::uint64_t emit_epoch);
[[nodiscard]] Json layer_changed_data(const std::vector<std::string>& stack,
                                      const std::string& active_name);

// The pushes themselves: POST "/vlf/key-sequence/progress" and "/vlf/layer/changed" to the UI
// program's session, or dropped with the sender's log line.
velto_lib::async::Task<void> push_key_sequence_progress(event_emitter::KeySequenceProgress progress,
                                                        ForegroundGeometry geometry,
                                                        std::uint64_t emit_seq);
velto_lib::async::Task<void> push_layer_changed(std::vector<std::string> stack,
                                                std::string active_name);

// The process's progress counter start (milliseconds since 1970 at first use, or the process
// id when the clock reads earlier), fixed for the life of the process.
[[nodiscard]] std::uint64_t progress_emit_epoch();

}  // namespace velto_engine::socket_server::built_in_request
