/*
 * Carries recorded keys from the keyboard hook to the preferences page. record_key and
 * record_modifiers emit a KeysetEvent on the internal bus and return, so the hook does not wait
 * for the UI. Apart from them, record_keyset_start takes such events from its stream, has
 * keyset_push wrap each in a POST request and hands that to the sink, until it is told to stop or
 * the stream closes. The two halves share no state but the bus; the memory of the last pressed key
 * belongs to the hook side.
 */
#include "velto-engine/recording/recording.hpp"

#include <fmt/ranges.h>

#include <set>

#include "velto-engine/config/config_state.hpp"
#include "velto-engine/config/ui_notifier.hpp"
#include "velto-lib/async/select.hpp"
#include "velto-lib/fatal/fatal.hpp"
#include "velto-lib/key/virtual_key.hpp"
#include "velto-lib/log/log.hpp"

namespace velto_engine::recording {
namespace {

namespace async = velto_lib::async;
using velto_lib::json::Json;

constexpr std::string_view LOOP_TARGET = "velto_engine::app";
constexpr std::string_view SWITCH_TARGET = "velto_engine::recording";
constexpr std::string_view PUSH_PATH = "/vlf/keyset/recording";

void push_to_ui(velto_lib::socket::VlRequest request) {
    if (auto notifier = config::ui_notifier()) {
        notifier->send_request(std::string(velto_lib::socket::name(request.method)),
                               std::move(request.path), std::move(request.data));
    } else {
        VLOG_WARN(LOOP_TARGET, "no UI program to send {} to, dropped", PUSH_PATH);
    }
}

}  // namespace

// The JSON "type" is the name of the event's timing, which lets the page tell a press, a release
// and a modifier change apart.
velto_lib::socket::VlRequest keyset_push(const event_emitter::KeysetEvent& event) {
    Json data = Json::object();
    data["window"] = "Preferences";
    data["type"] = event_emitter::name(event.effective_timing);
    data["keys"] = velto_lib::key::serialize_key_set(event.keyset);
    return velto_lib::socket::new_request(velto_lib::socket::RequestMethod::post,
                                          std::string(PUSH_PATH), std::move(data));
}

async::Task<void> record_keyset_start(StopReceiver stop, event_emitter::EventStream events,
                                      PushSink push) {
    VLOG_DEBUG(LOOP_TARGET, "record_keyset_start loop START");
    for (;;) {
        // Checked before each wait, so a stop that arrived while the last event was being pushed
        // ends the loop before another is taken.
        if (stop.try_recv()) break;  // sent, or its sender dropped by a newer recording
        auto next = co_await async::select_biased(stop.recv(), events.recv());
        // Index 0 is the stop channel. Its result is not examined, since a sent stop and a dropped
        // sender both end the recording.
        if (next.index() == 0) break;
        auto& received = std::get<1>(next);
        if (!received) {
            // A closed stream can bring nothing more and ends the loop. Any other error, such as a
            // lag that lost events, is logged with the number missed and recording goes on with
            // the next event.
            if (received.error().kind == async::RecvError::Kind::closed) break;
            VLOG_ERROR(
                LOOP_TARGET, "record_keyset_start get err -> {}",
                fmt::format("{}({})", async::name(received.error().kind), received.error().missed));
            continue;
        }
        const auto* event = std::get_if<event_emitter::KeysetEvent>(&*received);
        // The stream must carry KeysetEvent payloads only; a stream of another kind is a
        // programming error. fatal must not return, because `event` is dereferenced just below.
        if (!event) {
            velto_lib::fatal(fmt::format("record_keyset_start get unexpected payload -> {}",
                                         event_emitter::describe(*received)));
        }
        VLOG_DEBUG(LOOP_TARGET,
                   "record_keyset_start get KeysetEvent (effective_timing, keyset) -> {}, {}",
                   event_emitter::name(event->effective_timing), event->keyset);
        // The sink runs inside the loop, so events are pushed in the order received and a slow
        // sink delays the next one.
        push(keyset_push(*event));
    }
    VLOG_DEBUG(LOOP_TARGET, "record_keyset_start loop END");
}

// Not a coroutine itself: it moves both channels into the task of the other overload and returns
// that task, with the UI notifier as the sink.
async::Task<void> record_keyset_start(StopReceiver stop, event_emitter::EventStream events) {
    return record_keyset_start(std::move(stop), std::move(events), push_to_ui);
}

void refresh_custom_modifier_vks(bool recording) {
    if (recording) {
        std::set<std::uint32_t> codes;
        if (auto current = config::loaded_config_snapshot()) {
            for (const auto& [key, modifier] : current->custom_modifiers)
                if (auto code = velto_lib::key::key_from_name(key))
                    codes.insert(static_cast<std::uint32_t>(*code));
        }
        VLOG_DEBUG(SWITCH_TARGET, "recording::refresh_custom_modifier_vks -> {}", codes);
    }
    VLOG_DEBUG(SWITCH_TARGET, "recording::set_recording({})", recording);
}

namespace {
// The key whose down was recorded last and not yet released; hook thread only.
std::optional<velto_lib::key::VirtualKey> recorded_down;

// Never throws: it runs inside the hook procedure. A key set that cannot be emitted (no memory)
// is lost, which only the recording page notices.
void emit_keyset(event_emitter::EffectiveTiming timing, velto_lib::key::KeySet keyset) noexcept {
    try {
        event_emitter::emit(event_emitter::emitter_internal(),
                            {event_emitter::KeysetEvent{timing, std::move(keyset)},
                             event_emitter::EventKind::KeysetEvent});
    } catch (const std::exception&) {
    }
}
}  // namespace

// Drops a down that repeats the last recorded one, so down A, down A, up A emits one KeyDown and
// one KeyUp. A down of a different key is recorded at once and becomes the remembered key.
void record_key(velto_lib::key::VirtualKey key, bool down,
                std::set<velto_lib::key::VirtualKey> held) noexcept {
    if (down && recorded_down == key) return;  // auto-repeat
    recorded_down = down ? std::optional(key) : std::nullopt;
    emit_keyset(
        down ? event_emitter::EffectiveTiming::KeyDown : event_emitter::EffectiveTiming::KeyUp,
        velto_lib::key::KeySet{key, std::move(held)});
}

// The key set has no trigger key, only the held modifiers. There is no repeat check here, and an
// empty `held` still emits an event, which can tell the page that no modifier is down any more.
void record_modifiers(std::set<velto_lib::key::VirtualKey> held) noexcept {
    emit_keyset(event_emitter::EffectiveTiming::FlagsChanged,
                velto_lib::key::KeySet{std::nullopt, std::move(held)});
}

}  // namespace velto_engine::recording
