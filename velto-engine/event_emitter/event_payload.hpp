// event_payload.hpp -- what travels on the event bus: the kinds (one channel each) and the payload
// variants with their equality and debug form. Plain values: any thread; a subscriber gets its own
// copy, only the key-scheme map is shared.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velto-engine/event_emitter/status_bar_menu_model.hpp"
#include "velto-lib/json/json.hpp"
#include "velto-lib/key/key_set.hpp"
#include "velto-lib/scheme/key_scheme.hpp"

namespace velto_engine::event_emitter {

using velto_lib::json::Json;

enum class EventKind : std::uint8_t {
    KeysetEvent = 0,
    CallFn = 1,
    ActionTrigger = 2,
    AppStatusChanged = 3,
    LatestAvailebleVersionUpdated = 4,
    StatusBarMenuUpdate = 5,
    WindowBinding = 6,
    ConfigReloaded = 7,
    ConfigError = 8,
    ConfigWarning = 9,
    LayerChanged = 10,
    KeySequenceProgress = 11,
};
inline constexpr std::size_t EVENT_KIND_COUNT = 12;

// The kind's name as log lines show it; "?" for a value outside the enumeration.
[[nodiscard]] std::string_view name(EventKind kind) noexcept;

// The timing of a recorded key set.
enum class EffectiveTiming : std::uint8_t { KeyDown, KeyUp, FlagsChanged, Tap, LongPress };
[[nodiscard]] std::string_view name(EffectiveTiming timing) noexcept;

// The shell's functions that a CallFn event asks for.
enum class CallFnName : std::uint8_t {
    SettingsSetStartAtLogin = 0,
    StatusBarMenuUpdate = 1,
    CheckForUpdates = 2,
    CheckForAvailableUpdates = 3,
    InstallUpdate = 4,
    QuitDravel = 5,
    FallbackKeysetTap = 6,
};
[[nodiscard]] std::string_view name(CallFnName fn) noexcept;

// The active 2.x key scheme: trigger timing -> key set -> the binding (built by the action
// controller's key-scheme refresh).
using KeySet2ActionMap =
    std::map<velto_lib::key::TriggerKind,
             std::map<velto_lib::key::KeySet, velto_lib::scheme::HotkeySetting>>;

// -- the payload variants ---------------------------------------------------------------------

struct U32 {
    std::uint32_t value = 0;
};
struct String {
    std::string value;
};
struct KeySet {
    velto_lib::key::KeySet value;
};
struct KeysetEvent {
    EffectiveTiming effective_timing = EffectiveTiming::KeyDown;
    velto_lib::key::KeySet keyset;
};
struct CallFnData {
    CallFnName name = CallFnName::QuitDravel;
    std::vector<Json> params;
};
struct ActionTriggerData {
    std::string name;
    std::vector<Json> params;
};
// A service that finished starting ("socket_server", "action_controller").
struct ServiceReady {
    std::string name;
};
struct AppReady {};
struct ActiveKeySchemeNamesUpdated {
    std::vector<std::string> names;
};
// None when no scheme applies.
struct ActiveKeySchemeUpdated {
    std::shared_ptr<const KeySet2ActionMap> map;
};
struct StatusBarMenuUpdate {
    StatusBarMenu menu;
};
struct ConfigReloaded {};
struct ConfigError {
    std::string message;
};
struct ConfigWarning {
    std::string message;
};
struct LayerStack {
    std::vector<std::string> layer_ids;
};

struct Candidate {
    std::string segment;
    std::optional<std::string> label;
    bool is_prefix = false;
    friend bool operator==(const Candidate&, const Candidate&) = default;
};
enum class AbortReason : std::uint8_t { Mismatch, StructuralAbort, ModifierTapDismiss, Expired };
[[nodiscard]] std::string_view name(AbortReason reason) noexcept;
struct InFlight {
    friend bool operator==(const InFlight&, const InFlight&) = default;
};
struct Completed {
    std::string leaf_action_type;  // the kind name of the action that finished the sequence
    friend bool operator==(const Completed&, const Completed&) = default;
};
struct Aborted {
    AbortReason reason = AbortReason::Mismatch;
    friend bool operator==(const Aborted&, const Aborted&) = default;
};
using KeySequenceOutcome = std::variant<InFlight, Completed, Aborted>;

struct KeySequenceProgress {
    std::vector<std::string> matched;  // the key steps typed so far
    std::vector<Candidate> candidates;
    KeySequenceOutcome outcome;
    bool timeout_active = false;
    friend bool operator==(const KeySequenceProgress&, const KeySequenceProgress&) = default;
};

struct None {};

using EventPayload =
    std::variant<U32, String, KeySet, KeysetEvent, CallFnData, ActionTriggerData, ServiceReady,
                 AppReady, ActiveKeySchemeNamesUpdated, ActiveKeySchemeUpdated, StatusBarMenuUpdate,
                 ConfigReloaded, ConfigError, ConfigWarning, LayerStack, KeySequenceProgress, None>;

// What `emit` takes: the kind alone chooses the channel.
struct Event {
    EventPayload payload;
    EventKind kind = EventKind::AppStatusChanged;
};

// Same variant with equal contents: texts byte for byte, lists in order, JSON values as JSON
// (object members by name in any order; integers by value, never equal to a float).
// ActiveKeySchemeUpdated, StatusBarMenuUpdate and None equal nothing, themselves included.
[[nodiscard]] bool payload_eq(const EventPayload& a, const EventPayload& b);

// Debug form for log lines: ServiceReady("socket_server"), CallFnData(InstallUpdate, [{...}]).
[[nodiscard]] std::string describe(const EventPayload& payload);

}  // namespace velto_engine::event_emitter

template <>
struct fmt::formatter<velto_engine::event_emitter::EventKind> : fmt::formatter<std::string_view> {
    auto format(velto_engine::event_emitter::EventKind kind, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(velto_engine::event_emitter::name(kind),
                                                        ctx);
    }
};

template <>
struct fmt::formatter<velto_engine::event_emitter::CallFnName> : fmt::formatter<std::string_view> {
    auto format(velto_engine::event_emitter::CallFnName fn, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(velto_engine::event_emitter::name(fn), ctx);
    }
};

// The payload records that show up in log lines, in the form `describe` gives them.
template <>
struct fmt::formatter<velto_engine::event_emitter::CallFnData> : fmt::formatter<std::string_view> {
    auto format(const velto_engine::event_emitter::CallFnData& data,
                fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(velto_engine::event_emitter::describe(data),
                                                        ctx);
    }
};

template <>
struct fmt::formatter<velto_engine::event_emitter::ActionTriggerData>
    : fmt::formatter<std::string_view> {
    auto format(const velto_engine::event_emitter::ActionTriggerData& data,
                fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(velto_engine::event_emitter::describe(data),
                                                        ctx);
    }
};
