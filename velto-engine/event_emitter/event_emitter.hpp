// event_emitter.hpp -- the engine's in-process event bus: one broadcast channel of 32 payloads per
// event kind, on two process-wide buses (`emitter_internal` among the engine's services,
// `emitter_external` towards the shell). `emit` never waits and works from any thread, also the
// keyboard hook thread, which runs no runtime; each stream is read by one task.
#pragma once

#include <array>
#include <optional>

#include "velto-engine/event_emitter/event_payload.hpp"
#include "velto-lib/async/broadcast.hpp"

namespace velto_engine::event_emitter {

inline constexpr std::size_t CHANNEL_CAPACITY = 32;

using PayloadSender = velto_lib::async::BroadcastSender<EventPayload>;

// A subscription: each `recv` gives the next payload, a lag notice (RecvError lagged, with the
// number missed; the next read gives the oldest payload still held), or the end of the stream
// (RecvError closed, which does not happen while the process runs). Dropping it unsubscribes.
using EventStream = velto_lib::async::BroadcastReceiver<EventPayload>;

class EventEmitter {
  public:
    // Every kind gets its channel now; the set never changes afterwards.
    EventEmitter();
    EventEmitter(const EventEmitter&) = delete;
    EventEmitter& operator=(const EventEmitter&) = delete;

    // The sending end of a kind's channel; null for a value outside the enumeration.
    [[nodiscard]] const PayloadSender* sender(EventKind kind) const;

  private:
    std::array<std::optional<PayloadSender>, EVENT_KIND_COUNT> senders_;
};

// The two buses, both built on the first access to either; never freed.
[[nodiscard]] EventEmitter& emitter_internal();
[[nodiscard]] EventEmitter& emitter_external();

// Sends the payload to every current subscriber of the kind. With none it is dropped and logged
// at WARN; the caller never learns of it.
void emit(const EventEmitter& bus, Event event);

// Subscribes to the kind: the stream sees only payloads emitted after this call.
[[nodiscard]] EventStream take_receiver(const EventEmitter& bus, EventKind kind);

}  // namespace velto_engine::event_emitter
