// recording.hpp -- key-set recording for the preferences page: the loop that pushes every
// recorded key set to the Preferences window until it is told to stop, the recording switch, and
// the keyboard path's producer of the recorded key sets. The loop and the switch run in tasks; the
// producer runs on the keyboard hook thread and never waits.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <variant>

#include "velto-engine/event_emitter/event_emitter.hpp"
#include "velto-lib/async/oneshot.hpp"
#include "velto-lib/async/runtime.hpp"
#include "velto-lib/key/virtual_key.hpp"
#include "velto-lib/socket/vl_request.hpp"

namespace velto_engine::recording {

using StopReceiver = velto_lib::async::OneshotReceiver<std::monostate>;
// Hands one push to the UI program without waiting for it.
using PushSink = std::function<void(velto_lib::socket::VlRequest)>;

// POST "/vlf/keyset/recording" with {"window": "Preferences", "type": timing, "keys": key set}.
[[nodiscard]] velto_lib::socket::VlRequest keyset_push(const event_emitter::KeysetEvent& event);

// Pushes each KeysetEvent of `events` (a subscription to that kind on the internal bus) until the
// stop signal comes or its sender is dropped; a stop is served before a waiting event.
velto_lib::async::Task<void> record_keyset_start(StopReceiver stop,
                                                 event_emitter::EventStream events, PushSink push);
// The same, pushing to the UI program's session (dropped with a warning while it has none).
velto_lib::async::Task<void> record_keyset_start(StopReceiver stop,
                                                 event_emitter::EventStream events);

// Called with true when a recording starts and false when it stops: logs the key codes of the
// loaded keymap's custom modifiers (the empty set without a keymap) and the switch.
void refresh_custom_modifier_vks(bool recording);

// The keyboard path's producer, for the hook thread while the mode is Recording: a key-down or
// key-up of a key with the sided modifiers held (KeyDown / KeyUp; auto-repeats of a held key are
// left out), and every change of the held modifiers (FlagsChanged, no key). Emits on the internal
// bus, which never waits.
void record_key(velto_lib::key::VirtualKey key, bool down,
                std::set<velto_lib::key::VirtualKey> held) noexcept;
void record_modifiers(std::set<velto_lib::key::VirtualKey> held) noexcept;

}  // namespace velto_engine::recording
