/*
 * Routes each event to the broadcast channel of its kind on one of two process-wide buses. emit()
 * and take_receiver() both look the channel up through sender(), but a missing one is only logged
 * by the first and is fatal in the second. A send reaches current subscribers only, so a consumer
 * has to subscribe before the events it needs are emitted.
 */
#include "velto-engine/event_emitter/event_emitter.hpp"

#include "velto-lib/fatal/fatal.hpp"
#include "velto-lib/log/log.hpp"

namespace velto_engine::event_emitter {

namespace {
constexpr std::string_view TARGET = "velto_engine::event_emitter";

struct Buses {
    EventEmitter internal;
    EventEmitter external;
};

// Built once under the guarded initialisation of a function-local static.
Buses& buses() {
    // Never deleted, so threads still running at process exit do not meet a destroyed bus.
    static Buses* const instance = new Buses();
    return *instance;
}
}  // namespace

EventEmitter::EventEmitter() {
    // The receiving end that creation gives is dropped: a channel has no receiver until
    // someone takes one.
    for (auto& sender : senders_)
        sender.emplace(velto_lib::async::broadcast<EventPayload>(CHANNEL_CAPACITY).first);
}

const PayloadSender* EventEmitter::sender(EventKind kind) const {
    const auto index = static_cast<std::size_t>(kind);
    // A cast can put any byte into an EventKind; with 12 kinds, index 12 is the first one refused.
    if (index >= senders_.size() || !senders_[index]) return nullptr;
    return &*senders_[index];
}

EventEmitter& emitter_internal() {
    return buses().internal;
}
EventEmitter& emitter_external() {
    return buses().external;
}

void emit(const EventEmitter& bus, Event event) {
    const PayloadSender* sender = bus.sender(event.kind);
    if (!sender) {
        VLOG_WARN(TARGET, "channel not found for event -> {}", event.kind);
        return;
    }
    auto sent = sender->send(std::move(event.payload));
    if (!sent) {
        // The payload was moved into send(), and a failed send carries it back in its error, which
        // is where the text comes from.
        VLOG_WARN(TARGET,
                  "send payload to channel {}, FAIL, maybe there is no subscriber. err -> {}",
                  event.kind, fmt::format("SendError({})", describe(sent.error().value)));
    }
}

EventStream take_receiver(const EventEmitter& bus, EventKind kind) {
    VLOG_DEBUG(TARGET, "take_receiver for event -> {}", kind);
    const PayloadSender* sender = bus.sender(kind);
    if (!sender) velto_lib::fatal("no channel for such event, setup it first");
    return sender->subscribe();
}

}  // namespace velto_engine::event_emitter
