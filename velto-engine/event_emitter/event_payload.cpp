/*
 * Gives the bus's enums their names and its payloads an equality and a text form. payload_eq()
 * makes sure both sides hold the same alternative and then calls the same() overload for it;
 * describe() visits the payload with Describer, which relies on name() and the list helpers. A new
 * alternative in EventPayload needs both a same() overload and a Describer operator, or the visits
 * do not compile.
 */
#include "velto-engine/event_emitter/event_payload.hpp"

#include <algorithm>

namespace velto_engine::event_emitter {

// There is no default case, so a compiler can warn about an enumerator without a name; a value
// outside the enumeration drops to the "?" at the end. The views point at string literals and stay
// valid for the whole run. The other name() overloads work the same way.
std::string_view name(EventKind kind) noexcept {
    switch (kind) {
        case EventKind::KeysetEvent:
            return "KeysetEvent";
        case EventKind::CallFn:
            return "CallFn";
        case EventKind::ActionTrigger:
            return "ActionTrigger";
        case EventKind::AppStatusChanged:
            return "AppStatusChanged";
        case EventKind::LatestAvailebleVersionUpdated:
            return "LatestAvailebleVersionUpdated";
        case EventKind::StatusBarMenuUpdate:
            return "StatusBarMenuUpdate";
        case EventKind::WindowBinding:
            return "WindowBinding";
        case EventKind::ConfigReloaded:
            return "ConfigReloaded";
        case EventKind::ConfigError:
            return "ConfigError";
        case EventKind::ConfigWarning:
            return "ConfigWarning";
        case EventKind::LayerChanged:
            return "LayerChanged";
        case EventKind::KeySequenceProgress:
            return "KeySequenceProgress";
    }
    return "?";
}

std::string_view name(EffectiveTiming timing) noexcept {
    switch (timing) {
        case EffectiveTiming::KeyDown:
            return "KeyDown";
        case EffectiveTiming::KeyUp:
            return "KeyUp";
        case EffectiveTiming::FlagsChanged:
            return "FlagsChanged";
        case EffectiveTiming::Tap:
            return "Tap";
        case EffectiveTiming::LongPress:
            return "LongPress";
    }
    return "?";
}

std::string_view name(CallFnName fn) noexcept {
    switch (fn) {
        case CallFnName::SettingsSetStartAtLogin:
            return "SettingsSetStartAtLogin";
        case CallFnName::StatusBarMenuUpdate:
            return "StatusBarMenuUpdate";
        case CallFnName::CheckForUpdates:
            return "CheckForUpdates";
        case CallFnName::CheckForAvailableUpdates:
            return "CheckForAvailableUpdates";
        case CallFnName::InstallUpdate:
            return "InstallUpdate";
        case CallFnName::QuitDravel:
            return "QuitDravel";
        case CallFnName::FallbackKeysetTap:
            return "FallbackKeysetTap";
    }
    return "?";
}

std::string_view name(AbortReason reason) noexcept {
    switch (reason) {
        case AbortReason::Mismatch:
            return "Mismatch";
        case AbortReason::StructuralAbort:
            return "StructuralAbort";
        case AbortReason::ModifierTapDismiss:
            return "ModifierTapDismiss";
        case AbortReason::Expired:
            return "Expired";
    }
    return "?";
}

namespace {

// nlohmann's ordered objects compare member by member in order, and 1 == 1.0; a JSON value's
// meaning has neither.
bool json_equal(const Json& a, const Json& b) {
    // is_number_integer() also holds for unsigned storage, so every pair of integral numbers is
    // settled in this branch.
    if (a.is_number_integer() && b.is_number_integer()) {
        // Both integral: by value, across the signed and unsigned forms.
        if (a.is_number_unsigned() == b.is_number_unsigned()) return a == b;
        const Json& u = a.is_number_unsigned() ? a : b;
        const Json& s = a.is_number_unsigned() ? b : a;
        const auto sv = s.get<std::int64_t>();
        // The sign is tested first because the cast would turn -1 into 18446744073709551615 and
        // match that unsigned number. A signed 5 and an unsigned 5 pass both tests and are equal.
        return sv >= 0 && static_cast<std::uint64_t>(sv) == u.get<std::uint64_t>();
    }
    // Has to follow the integral branch: signed and unsigned storage are different types, and two
    // 5s would be told apart here. An integer and a float do stop here, so 1 and 1.0 are unequal.
    if (a.type() != b.type()) return false;
    if (a.is_array()) {
        // The size test keeps std::equal from running past the end of a shorter b. Elements go
        // back through json_equal, so objects nested in arrays are also compared without regard to
        // member order.
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), json_equal);
    }
    if (a.is_object()) {
        // Member names are unique, so with equal sizes it is enough to find each member of a in b;
        // b cannot hold an extra one. {"x":1,"y":2} equals {"y":2,"x":1}.
        if (a.size() != b.size()) return false;
        for (const auto& [key, value] : a.items()) {
            const auto other = b.find(key);
            if (other == b.end() || !json_equal(value, *other)) return false;
        }
        return true;
    }
    // Strings, booleans, nulls and pairs of floats get here; a NaN is unequal even to itself.
    return a == b;
}

bool json_lists_equal(const std::vector<Json>& a, const std::vector<Json>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), json_equal);
}

// The same() overloads may assume that both arguments come from the same alternative, as
// payload_eq() has checked it. Each compares the contents only.
bool same(const U32& a, const U32& b) {
    return a.value == b.value;
}
bool same(const String& a, const String& b) {
    return a.value == b.value;
}
bool same(const KeySet& a, const KeySet& b) {
    return a.value == b.value;
}
bool same(const KeysetEvent& a, const KeysetEvent& b) {
    return a.effective_timing == b.effective_timing && a.keyset == b.keyset;
}
bool same(const CallFnData& a, const CallFnData& b) {
    return a.name == b.name && json_lists_equal(a.params, b.params);
}
bool same(const ActionTriggerData& a, const ActionTriggerData& b) {
    return a.name == b.name && json_lists_equal(a.params, b.params);
}
bool same(const ServiceReady& a, const ServiceReady& b) {
    return a.name == b.name;
}
// With no fields to compare, being the same alternative is enough.
bool same(const AppReady&, const AppReady&) {
    return true;
}
bool same(const ActiveKeySchemeNamesUpdated& a, const ActiveKeySchemeNamesUpdated& b) {
    return a.names == b.names;
}
// False even when both sides share one map or both hold null, so payload_eq(p, p) is false for
// such a payload. Code that drops repeats by this equality lets each of them through.
bool same(const ActiveKeySchemeUpdated&, const ActiveKeySchemeUpdated&) {
    return false;
}
bool same(const StatusBarMenuUpdate&, const StatusBarMenuUpdate&) {
    return false;
}
bool same(const ConfigReloaded&, const ConfigReloaded&) {
    return true;
}
bool same(const ConfigError& a, const ConfigError& b) {
    return a.message == b.message;
}
bool same(const ConfigWarning& a, const ConfigWarning& b) {
    return a.message == b.message;
}
bool same(const LayerStack& a, const LayerStack& b) {
    return a.layer_ids == b.layer_ids;
}
bool same(const KeySequenceProgress& a, const KeySequenceProgress& b) {
    return a == b;
}
// Unlike AppReady and ConfigReloaded, which have no fields either but do equal themselves.
bool same(const None&, const None&) {
    return false;
}

// Quotes and escapes the text through JSON, so a quote or line break inside it cannot blur where
// it ends in a log line: a"b becomes "a\"b".
std::string as_json_text(std::string_view text) {
    return Json(std::string(text)).dump();
}

// The separator goes before each item but the first, so an empty list gives [] and the texts a and
// b give ["a", "b"].
std::string texts(const std::vector<std::string>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += ", ";
        out += as_json_text(list[i]);
    }
    return out + "]";
}

// The items are JSON already and are dumped as they are: the number 3 stays 3, and a string gets
// its quotes from dump().
std::string values(const std::vector<Json>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += ", ";
        out += list[i].dump();
    }
    return out + "]";
}

// The visitor needs an operator for each outcome, or the visit does not compile. Doubled braces in
// the format strings print as single ones.
std::string outcome_text(const KeySequenceOutcome& outcome) {
    struct Visitor {
        std::string operator()(const InFlight&) const { return "InFlight"; }
        std::string operator()(const Completed& c) const {
            return fmt::format("Completed {{ leaf_action_type: {} }}",
                               as_json_text(c.leaf_action_type));
        }
        std::string operator()(const Aborted& a) const {
            return fmt::format("Aborted {{ reason: {} }}", name(a.reason));
        }
    };
    return std::visit(Visitor{}, outcome);
}

// Free text goes through as_json_text() and is quoted, while enum names and key sets are printed
// bare. Each result owns its characters and does not depend on the payload's lifetime.
struct Describer {
    std::string operator()(const U32& p) const { return fmt::format("U32({})", p.value); }
    std::string operator()(const String& p) const {
        return fmt::format("String({})", as_json_text(p.value));
    }
    std::string operator()(const KeySet& p) const { return fmt::format("KeySet({})", p.value); }
    std::string operator()(const KeysetEvent& p) const {
        return fmt::format("KeysetEvent({}, {})", name(p.effective_timing), p.keyset);
    }
    std::string operator()(const CallFnData& p) const {
        return fmt::format("CallFnData({}, {})", name(p.name), values(p.params));
    }
    std::string operator()(const ActionTriggerData& p) const {
        return fmt::format("ActionTriggerData({}, {})", as_json_text(p.name), values(p.params));
    }
    std::string operator()(const ServiceReady& p) const {
        return fmt::format("ServiceReady({})", as_json_text(p.name));
    }
    std::string operator()(const AppReady&) const { return "AppReady"; }
    std::string operator()(const ActiveKeySchemeNamesUpdated& p) const {
        return fmt::format("ActiveKeySchemeNamesUpdated({})", texts(p.names));
    }
    std::string operator()(const ActiveKeySchemeUpdated& p) const {
        // A null map must be handled before the loop below dereferences it.
        if (!p.map) return "ActiveKeySchemeUpdated(None)";
        std::size_t bindings = 0;
        // The outer map is keyed by timing, so the inner sizes are summed: 3 key sets under one
        // timing and 1 under another print as Some(4 bindings). The bindings themselves are not
        // shown.
        for (const auto& [timing, by_key_set] : *p.map) bindings += by_key_set.size();
        return fmt::format("ActiveKeySchemeUpdated(Some({} bindings))", bindings);
    }
    std::string operator()(const StatusBarMenuUpdate& p) const {
        return fmt::format("StatusBarMenuUpdate({})", p.menu);
    }
    std::string operator()(const ConfigReloaded&) const { return "ConfigReloaded"; }
    std::string operator()(const ConfigError& p) const {
        return fmt::format("ConfigError({})", as_json_text(p.message));
    }
    std::string operator()(const ConfigWarning& p) const {
        return fmt::format("ConfigWarning({})", as_json_text(p.message));
    }
    std::string operator()(const LayerStack& p) const {
        return fmt::format("LayerStack({})", texts(p.layer_ids));
    }
    std::string operator()(const KeySequenceProgress& p) const {
        std::string candidates = "[";
        for (std::size_t i = 0; i < p.candidates.size(); ++i) {
            const auto& c = p.candidates[i];
            // A candidate g without a label that is a prefix reads Candidate { segment: "g",
            // label: None, is_prefix: true }; with a label, the text appears inside Some(...).
            candidates += fmt::format(
                "{}Candidate {{ segment: {}, label: {}, is_prefix: {} }}", i ? ", " : "",
                as_json_text(c.segment),
                c.label ? fmt::format("Some({})", as_json_text(*c.label)) : "None", c.is_prefix);
        }
        candidates += "]";
        return fmt::format(
            "KeySequenceProgress {{ matched: {}, candidates: {}, outcome: {}, timeout_active: {} "
            "}}",
            texts(p.matched), candidates, outcome_text(p.outcome), p.timeout_active);
    }
    std::string operator()(const None&) const { return "None"; }
};

}  // namespace

bool payload_eq(const EventPayload& a, const EventPayload& b) {
    // Must come before the visit, since std::get<T>(b) throws when b holds another alternative.
    if (a.index() != b.index()) return false;
    return std::visit(
        [&b](const auto& left) {
            using T = std::decay_t<decltype(left)>;
            // T is the alternative's type without const and reference. std::get by type works only
            // while each type occurs once in EventPayload.
            return same(left, std::get<T>(b));
        },
        a);
}

// The CallFnData and ActionTriggerData formatters pass a bare record here, which is first copied,
// parameters included, into a temporary EventPayload.
std::string describe(const EventPayload& payload) {
    return std::visit(Describer{}, payload);
}

}  // namespace velto_engine::event_emitter
