// scheme_migration.cpp -- migrate_schemes: custom modifiers from the schemes' extra modifier
// keys and modifier-only tap bindings, one binding per keyed 2.x binding, and a base and/or
// per-application layer per scheme.
#include "velto-engine/scheme_conversion/scheme_migration.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "velto-engine/config/key_name_check.hpp"
#include "velto-engine/scheme_conversion/scheme_action_mapping.hpp"
#include "velto-engine/scheme_conversion/scheme_slug.hpp"
#include "velto-lib/key/key_set.hpp"
#include "velto-lib/layer_schema/action_reader.hpp"
#include "velto-lib/log/log.hpp"
#include "velto-lib/utils/ascii_case.hpp"

namespace velto_engine::scheme_conversion {
namespace {

using velto_lib::json::Json;
using velto_lib::key::TriggerKind;
using velto_lib::key::VirtualKey;
using namespace velto_lib::layer_schema;
using velto_lib::scheme::EffectiveScope;
using velto_lib::scheme::HotkeyScheme;
using velto_lib::scheme::HotkeySetting;

// Used both for the tap of a custom modifier and for a mod_tap binding, so the two react alike.
constexpr Millis TAP_TIMEOUT{200};
constexpr Millis LONG_PRESS_THRESHOLD{300};

// Trigger codes sit among the modifiers of a key set and must go first. Otherwise one modifier
// with a tap trigger would count as two codes and modifier_taps would reject it.
std::vector<VirtualKey> modifier_codes(const velto_lib::key::KeySet& set) {
    std::vector<VirtualKey> codes;
    for (const VirtualKey code : set.modifiers)
        if (!velto_lib::key::is_trigger(code)) codes.push_back(code);
    return codes;
}

// Copies the shared constant list into owned strings, since every when clause keeps its own
// application list.
std::vector<std::string> terminal_apps() {
    const auto apps = emacs_terminal_apps();
    return {apps.begin(), apps.end()};
}

// Collects the names the syntax check must accept beyond the built-in ones: for each custom
// modifier its key name and its alias. The result is a snapshot, so it has to be taken after the
// scheme's modifiers are in the config.
config::ExtraNames extra_names(const Config& config) {
    config::ExtraNames extra;
    for (const auto& [key, modifier] : config.custom_modifiers) {
        extra.insert(key);
        extra.insert(modifier.alias);
    }
    return extra;
}

// The first key-syntax finding of the keys the action sends, as the loader would report it.
std::optional<std::string> refused_keys(const ActionTagged& action,
                                        const config::ExtraNames& extra) {
    std::vector<config::LocatedKeyError> findings;
    config::check_action_keys(action, "", extra, findings);
    // The check reports by appending to the list, so an empty list means the action's keys are
    // accepted. One finding is enough to refuse the action, and the first supplies the log text.
    if (findings.empty()) return std::nullopt;
    return config::to_string(findings.front().error);
}

// The action, or noop when the loader would refuse the keys it sends.
ActionTagged checked(ActionTagged action, const std::string& key, const HotkeyScheme& scheme,
                     const config::ExtraNames& extra) {
    // Only the action is replaced. The binding itself stays and keeps its key, now doing nothing,
    // instead of being dropped from the layer.
    if (auto refused = refused_keys(action, extra)) {
        VLOG_WARN(MIGRATION_LOG_TARGET,
                  "migrate_schemes: keys sent by \"{}\" in scheme \"{}\" are not valid keymap "
                  "syntax ({}) — Noop",
                  key, scheme.name_id, *refused);
        return ActionTagged::Noop{};
    }
    return action;
}

// The Emacs when clause of a key-down binding of a non-Windows scheme, if its action has one.
When emacs_when(const HotkeySetting& setting) {
    // No alternative means no clause, and the binding then behaves in terminals as it does
    // elsewhere.
    const auto alternative = emacs_alternative(setting.action);
    if (!alternative) return std::monostate{};
    if (*alternative == "noop") return WhenClauseRaw{terminal_apps(), ActionTagged::Noop{}};
    ReadContext context;
    // The alternative is wrapped as a JSON string and goes through the keymap's own action reader,
    // so "ctrl-k ctrl-u" is read by the same rules as text in a keymap. If reading fails, the
    // binding loses just the clause.
    auto action = read_action(Json(std::string(*alternative)), context);
    if (!action) {
        VLOG_WARN(MIGRATION_LOG_TARGET, "migrate: failed to parse Emacs when-clause action {}: {}",
                  *alternative, action.error().message);
        return std::monostate{};
    }
    return WhenClauseRaw{terminal_apps(), std::move(*action)};
}

// The tap actions of the modifier keys, from the bindings without a key.
std::map<VirtualKey, ActionTagged> modifier_taps(const HotkeyScheme& scheme, bool windows) {
    std::map<VirtualKey, ActionTagged> taps;
    for (const HotkeySetting& setting : scheme.key_settings) {
        // Bindings with a key are left to migrate_binding; the two passes over the settings split
        // them by this test.
        if (setting.key_set.key) continue;
        const auto codes = modifier_codes(setting.key_set);
        // A tap belongs to one modifier key, so a set with none or with several has no key to
        // attach the action to.
        if (codes.size() != 1) {
            VLOG_WARN(MIGRATION_LOG_TARGET,
                      "migrate_schemes: modifier-only keyset with {} modifiers in scheme \"{}\" — "
                      "skipping",
                      codes.size(), scheme.name_id);
            continue;
        }
        const TriggerKind trigger = velto_lib::key::key_set_trigger(setting.key_set);
        if (trigger != TriggerKind::Tap) {
            VLOG_WARN(MIGRATION_LOG_TARGET,
                      "migrate_schemes: modifier-only keyset with {} timing for {} — only Tap is "
                      "supported for custom_modifiers.tap, skipping",
                      velto_lib::key::name(trigger), velto_lib::key::enumerator_name(codes[0]));
            continue;
        }
        // When two bindings tap the same modifier, the later one in the scheme wins, without a log
        // line.
        taps.insert_or_assign(codes[0], migrate(setting.action, setting.params, windows));
    }
    return taps;
}

// One keyed binding; none when it is dropped.
std::optional<Binding> migrate_binding(const HotkeySetting& setting, const HotkeyScheme& scheme,
                                       bool windows, const Config& config,
                                       const config::ExtraNames& extra) {
    // The key is read without a check, so the caller must pass settings that have one;
    // migrate_schemes skips the others.
    const VirtualKey key = *setting.key_set.key;
    const auto key_name = velto_lib::key::key_name(key);
    if (!key_name) {
        VLOG_WARN(MIGRATION_LOG_TARGET,
                  "migrate_schemes: unmappable key {} in scheme \"{}\" — "
                  "skipping",
                  velto_lib::key::enumerator_name(key), scheme.name_id);
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (const VirtualKey code : modifier_codes(setting.key_set)) {
        if (auto system = system_modifier_name(code)) {
            names.emplace_back(*system);
            continue;
        }
        const auto code_name = velto_lib::key::key_name(code);
        // A modifier that is not a system one must already be a custom modifier of the config,
        // from this scheme or an earlier one. Without that the binding is dropped, because leaving
        // the modifier out would make it fire on the wrong keys.
        const auto custom = code_name ? config.custom_modifiers.find(std::string(*code_name))
                                      : config.custom_modifiers.end();
        if (custom == config.custom_modifiers.end()) {
            VLOG_WARN(MIGRATION_LOG_TARGET,
                      "migrate_schemes: unmappable modifier {} in scheme \"{}\" — skipping",
                      velto_lib::key::enumerator_name(code), scheme.name_id);
            return std::nullopt;
        }
        names.push_back(custom->second.alias);
    }
    // Sorting also merges repeats. Custom modifiers all carry the alias "dv", so a binding that
    // held two of them is written with a single "dv".
    sort_modifier_names(names);
    const bool plain_key = names.empty();
    std::string binding_key;
    // Modifiers come first, each followed by a dash: ctrl and shift with the key named left give
    // "shift-ctrl-left", since shift ranks before ctrl. The trigger is not part of the text, so a
    // tap and a key-down on the same keys collide.
    for (const auto& name : names) binding_key.append(name).push_back('-');
    binding_key.append(*key_name);

    const TriggerKind trigger = velto_lib::key::key_set_trigger(setting.key_set);
    // A key of its own with a modifier role may take a mod_tap binding: it is one of the
    // keymap's custom modifiers or a system modifier key.
    const bool modifier_role =
        plain_key && trigger == TriggerKind::Tap &&
        (config.custom_modifiers.contains(binding_key) || config::is_os_modifier_name(binding_key));
    // A copy, so the additional name is accepted for this binding alone and does not loosen the
    // check for the others in the scheme.
    config::ExtraNames checked_extra = extra;
    if (modifier_role) checked_extra.insert(binding_key);  // as the loader does for mod_tap keys
    // The key is checked before the action is converted, so a dropped binding adds no warnings
    // about its action.
    if (auto valid = config::check_key_syntax(binding_key, checked_extra); !valid) {
        VLOG_WARN(MIGRATION_LOG_TARGET,
                  "migrate_schemes: binding key \"{}\" in scheme \"{}\" is not valid keymap "
                  "syntax ({}) — skipping",
                  binding_key, scheme.name_id, config::to_string(valid.error()));
        return std::nullopt;
    }

    ActionTagged action = checked(migrate(setting.action, setting.params, windows), binding_key,
                                  scheme, checked_extra);
    switch (trigger) {
        case TriggerKind::KeyDown: {
            // Key-down bindings are the sole source of when clauses. Windows schemes get none, and
            // neither do taps and long presses.
            When when = windows ? When{} : emacs_when(setting);
            return Binding{binding_key,
                           BindingKind::Action{std::move(action), std::move(when), std::nullopt}};
        }
        case TriggerKind::Tap:
            // 2.x wrote a tap-hold here; the keymap loader refuses tap_hold bindings.
            VLOG_WARN(MIGRATION_LOG_TARGET,
                      "migrate_schemes: Tap binding \"{}\" in scheme \"{}\" written as {} — "
                      "tap_hold is not supported by the keymap loader",
                      binding_key, scheme.name_id,
                      modifier_role ? "mod_tap" : "a key-down binding");
            // The 2.x action becomes the tap part, with the 200 ms timeout, only for a bare key
            // with a modifier role. Any other tap turns into an ordinary key-down binding without
            // a clause.
            if (modifier_role)
                return Binding{binding_key, BindingKind::ModTap{std::move(action), TAP_TIMEOUT}};
            return Binding{binding_key,
                           BindingKind::Action{std::move(action), std::monostate{}, std::nullopt}};
        // The 2.x action takes the second place, behind a Noop, with the 300 ms threshold.
        case TriggerKind::LongPress:
            return Binding{binding_key,
                           BindingKind::LongPress{ActionTagged::Noop{}, std::move(action),
                                                  LONG_PRESS_THRESHOLD}};
    }
    return std::nullopt;
}

// Only plain action bindings can hold a clause, so mod_tap and long-press bindings count as having
// none.
bool has_when(const Layer& layer) {
    return std::ranges::any_of(layer.bindings, [](const Binding& binding) {
        const auto* action = std::get_if<BindingKind::Action>(&binding.kind.value);
        return action && !std::holds_alternative<std::monostate>(action->when);
    });
}

}  // namespace

bool is_windows_scheme(std::string_view name_id) noexcept {
    // The length test must come first: for a shorter id the subtraction would wrap around, and
    // substr would throw inside a noexcept function. Case is ignored, so "Editor_WIN" counts and
    // "win" does not.
    return name_id.size() >= 4 &&
           velto_lib::utils::equals_ignore_ascii_case(name_id.substr(name_id.size() - 4), "_win");
}

// Custom schemes count as Windows whatever their id, so their editing actions use the ctrl and
// home/end steps and they get no Emacs clauses.
bool converts_with_windows_keys(const HotkeyScheme& scheme) noexcept {
    return scheme.scheme_type == velto_lib::scheme::HotkeySchemeType::Custom ||
           is_windows_scheme(scheme.name_id);
}

// Handles the schemes in order and lets the config grow. For each one the custom modifiers are
// settled first, then the bindings that depend on them, then up to two layers. The base layer
// check and the terminal variable come last because they look at all layers.
Config migrate_schemes(std::span<const HotkeyScheme> schemes) {
    Config config;
    config.version = KeymapVersion{1, 0};
    config.key_sequence_timeout_ms = std::nullopt;
    config.experimental_actions = false;

    for (const HotkeyScheme& scheme : schemes) {
        const bool windows = converts_with_windows_keys(scheme);
        auto taps = modifier_taps(scheme, windows);
        for (const VirtualKey code : scheme.extra_modifier_keys) {
            const auto name = velto_lib::key::key_name(code);
            // The first scheme to name a modifier key decides its tap action; later schemes reuse
            // that entry, and their own tap for the key is not applied. Keys without a name are
            // passed over silently.
            if (!name || config.custom_modifiers.contains(std::string(*name))) continue;
            // Taps are looked up just for the scheme's extra modifier keys. A key without a tap
            // binding gets Noop, so tapping it alone does nothing.
            const auto tap = taps.find(code);
            config.custom_modifiers.emplace(
                std::string(*name),
                CustomModifier{"dv", tap != taps.end() ? tap->second : ActionTagged::Noop{},
                               TAP_TIMEOUT});
        }
        const config::ExtraNames extra = extra_names(config);

        std::vector<Binding> bindings;
        for (const HotkeySetting& setting : scheme.key_settings) {
            if (!setting.key_set.key) continue;
            auto binding = migrate_binding(setting, scheme, windows, config, extra);
            if (!binding) continue;
            // Different 2.x bindings can end up with one key text, for instance left shift and
            // right shift with the same key. The later one replaces the content but keeps the
            // earlier one's place in the list.
            const auto same = std::ranges::find(bindings, binding->key, &Binding::key);
            if (same == bindings.end()) {
                bindings.push_back(std::move(*binding));
                continue;
            }
            VLOG_WARN(MIGRATION_LOG_TARGET,
                      "migrate_schemes: duplicate binding key \"{}\" in scheme \"{}\" — "
                      "overwriting",
                      binding->key, scheme.name_id);
            *same = std::move(*binding);
        }

        const std::string slug = scheme_slug(scheme.name_id);
        std::vector<std::string> apps;
        bool global = false;
        // One scheme may have both kinds of scope. The applications are gathered into one layer,
        // and a scheme with no scope at all yields no layer, though its custom modifiers remain in
        // the config.
        for (const EffectiveScope& scope : scheme.effective_scopes) {
            if (scope.is_global())
                global = true;
            else
                apps.push_back(*scope.app);
        }
        // The base layer copies the bindings and the application layer below moves them, so this
        // order must stay: swapped, the base layer would be left with an empty list. The
        // application layer continues on a miss, while the base layer passes the key to the
        // system.
        if (global)
            config.layers.push_back(Layer{slug,
                                          scheme.name_id,
                                          {ActivationType::base, {}},
                                          OnMiss::pass_to_os,
                                          true,
                                          bindings});
        if (!apps.empty())
            config.layers.push_back(Layer{slug + "_app",
                                          scheme.name_id,
                                          {ActivationType::auto_app, std::move(apps)},
                                          OnMiss::continue_,
                                          true,
                                          std::move(bindings)});
    }

    // Guarantees at least one base layer in the result, even for an empty list of schemes or when
    // every scheme is limited to applications.
    if (std::ranges::none_of(config.layers, [](const Layer& layer) {
            return layer.activation.type == ActivationType::base;
        })) {
        VLOG_WARN(MIGRATION_LOG_TARGET,
                  "migrate_schemes: no Global-scoped scheme found — inserting empty Base layer");
        config.layers.push_back(Layer{"migrated_base",
                                      std::nullopt,
                                      {ActivationType::base, {}},
                                      OnMiss::pass_to_os,
                                      true,
                                      {}});
    }
    // The variable is written only when some layer holds a when clause. It is filled from the same
    // list as the clauses, so the two name the same applications.
    if (std::ranges::any_of(config.layers, has_when)) {
        Json apps = Json::array();
        for (const auto app : emacs_terminal_apps()) apps.push_back(std::string(app));
        config.vars.emplace(std::string(EMACS_APPS_VAR), std::move(apps));
    }
    return config;
}

}  // namespace velto_engine::scheme_conversion
