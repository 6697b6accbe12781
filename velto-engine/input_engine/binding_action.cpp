/*
 * Picks the action a binding runs by visiting the kind it holds and returns a pointer to it, plus
 * the when clause index if one decided. Only action and complex bindings consult the application;
 * the other kinds map straight to one fixed action.
 */
#include "velto-engine/input_engine/binding_action.hpp"

#include "velto-engine/input_engine/app_pattern.hpp"

namespace velto_engine::input_engine {
namespace {

using velto_lib::layer_schema::ActionTagged;
using velto_lib::layer_schema::BindingKind;
using velto_lib::layer_schema::When;

// Lives at namespace scope because callers receive its address, which a local would not outlive.
const ActionTagged NOOP_ACTION = ActionTagged::Noop{};

SelectedAction with_when(const ActionTagged& own, const When& when,
                         std::optional<std::string_view> app) {
    const auto clauses = velto_lib::layer_schema::when_clauses(when);
    // The first match wins, so clause order matters; the index also selects the entry of
    // when_payloads prepared for the same clause.
    for (std::size_t i = 0; i < clauses.size(); ++i)
        if (app_pattern_matches(clauses[i].apps, app)) return {&clauses[i].action, i};
    return {&own, std::nullopt};
}

}  // namespace

SelectedAction select_binding_action(const BindingKind& binding,
                                     std::optional<std::string_view> active_app) noexcept {
    return std::visit(
        [&](const auto& b) -> SelectedAction {
            using T = std::decay_t<decltype(b)>;
            if constexpr (std::is_same_v<T, BindingKind::Action> ||
                          std::is_same_v<T, BindingKind::Complex>) {
                return with_when(b.action, b.when, active_app);
            } else if constexpr (std::is_same_v<T, BindingKind::ModTap> ||
                                 std::is_same_v<T, BindingKind::TapHold>) {
                return {&b.tap, std::nullopt};
            } else if constexpr (std::is_same_v<T, BindingKind::LongPress>) {
                return {&b.short_, std::nullopt};
            } else {
                return {&NOOP_ACTION, std::nullopt};
            }
        },
        binding.value);
}

}  // namespace velto_engine::input_engine
