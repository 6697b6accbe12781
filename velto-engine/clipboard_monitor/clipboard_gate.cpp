/*
 * Decides whether clipboard contents need to be kept. Two atomic flags, one for the scheme and one
 * for the keymap, are written independently and combined with a logical or when read. The keymap's
 * answer is found by walking modifiers, layers, bindings and nested actions, stopping at the first
 * clipboard action; the caller passes that answer to set_keymap_uses_clipboard.
 */
#include "velto-engine/clipboard_monitor/clipboard_gate.hpp"

#include <atomic>
#include <variant>

#include "velto-lib/log/log.hpp"

namespace velto_engine::clipboard_monitor {
namespace {

namespace schema = velto_lib::layer_schema;

constexpr std::string_view TARGET = "velto_engine::clipboard_monitor";

// Two flags instead of one, so that switching the scheme's part off cannot cancel a keymap that
// still needs the clipboard.
std::atomic<bool> SCHEME_USES_CLIPBOARD{false};
std::atomic<bool> KEYMAP_USES_CLIPBOARD{false};

// Recurses into sequences, so a clipboard action counts at whatever depth it sits; an empty
// sequence yields false.
bool uses_clipboard(const schema::ActionTagged& action) {
    if (const auto* sequence = std::get_if<schema::ActionTagged::ActionSequence>(&action.value)) {
        for (const auto& inner : sequence->actions)
            if (uses_clipboard(inner)) return true;
        return false;
    }
    return schema::action_kind_row(action.kind()).family == schema::ActionFamily::clipboard;
}

bool uses_clipboard(const schema::ActionTagged& action, const schema::When& when) {
    if (uses_clipboard(action)) return true;
    // The default action may be harmless while one per-application clause pastes, so the clauses
    // are searched as well.
    for (const auto& clause : schema::when_clauses(when))
        if (uses_clipboard(clause.action)) return true;
    return false;
}

bool uses_clipboard(const schema::BindingKind& kind) {
    return std::visit(
        [](const auto& b) {
            using B = std::decay_t<decltype(b)>;
            if constexpr (std::is_same_v<B, schema::BindingKind::Action> ||
                          std::is_same_v<B, schema::BindingKind::Complex>) {
                return uses_clipboard(b.action, b.when);
            } else if constexpr (std::is_same_v<B, schema::BindingKind::ModTap>) {
                // The tap is the one action this kind is searched for, while the next two kinds
                // have two actions that can each decide the answer.
                return uses_clipboard(b.tap);
            } else if constexpr (std::is_same_v<B, schema::BindingKind::TapHold>) {
                return uses_clipboard(b.tap) || uses_clipboard(b.hold);
            } else if constexpr (std::is_same_v<B, schema::BindingKind::LongPress>) {
                return uses_clipboard(b.short_) || uses_clipboard(b.long_);
            } else {
                return false;  // a directive
            }
        },
        kind.value);
}

}  // namespace

void set_should_monitor_clipboard(bool on) {
    VLOG_DEBUG(TARGET, "set_should_monitor_clipboard: {}", on);
    SCHEME_USES_CLIPBOARD.store(on);
}

void set_keymap_uses_clipboard(bool on) {
    KEYMAP_USES_CLIPBOARD.store(on);
}

bool should_monitor_clipboard() noexcept {
    return SCHEME_USES_CLIPBOARD.load() || KEYMAP_USES_CLIPBOARD.load();
}

bool keymap_has_clipboard_actions(const schema::Config& config) {
    // Modifier taps belong to no layer, so they count even when all layers are disabled; a
    // modifier without a tap is passed over.
    for (const auto& [key, modifier] : config.custom_modifiers)
        if (modifier.tap && uses_clipboard(*modifier.tap)) return true;
    for (const auto& layer : config.layers) {
        if (!layer.enabled) continue;  // takes no part in key handling
        for (const auto& binding : layer.bindings)
            if (uses_clipboard(binding.kind)) return true;
    }
    return false;
}

}  // namespace velto_engine::clipboard_monitor
