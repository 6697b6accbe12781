// when_clause.hpp -- a when clause: another action for a binding while given applications are in
// the foreground. Plain data; any thread.
#pragma once

#include <span>
#include <string>
#include <variant>
#include <vector>

#include "velto-lib/layer_schema/action.hpp"

namespace velto_lib::layer_schema {

struct WhenClauseRaw {
    std::vector<std::string> apps;  // foreground-application id patterns, in document order
    ActionTagged action;

    friend bool operator==(const WhenClauseRaw&, const WhenClauseRaw&) = default;
};

// A binding's "when": none, one clause, or a list of clauses (possibly empty). One clause and a
// list of one are kept apart so that each is written back in its own form.
using WhenClauses = std::vector<WhenClauseRaw>;
using When = std::variant<std::monostate, WhenClauseRaw, WhenClauses>;

// The clauses in list order; a single clause counts as a list of one.
[[nodiscard]] inline std::span<const WhenClauseRaw> when_clauses(const When& when) noexcept {
    if (const auto* one = std::get_if<WhenClauseRaw>(&when)) return {one, 1};
    if (const auto* many = std::get_if<WhenClauses>(&when)) return *many;
    return {};
}

}  // namespace velto_lib::layer_schema
