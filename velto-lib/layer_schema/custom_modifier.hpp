// custom_modifier.hpp -- an ordinary key that acts as a modifier under a name of the user's
// choosing (caps as "dv"). Plain data; any thread.
#pragma once

#include <optional>
#include <string>

#include "velto-lib/layer_schema/action.hpp"
#include "velto-lib/layer_schema/millis.hpp"

namespace velto_lib::layer_schema {

inline constexpr Millis DEFAULT_CUSTOM_MODIFIER_TIMEOUT{200};

// The value of one `custom_modifiers` entry; the map's key is the physical key's name ("caps").
struct CustomModifier {
    std::string alias;                // the modifier name binding keys use ("dv" in "dv-h")
    std::optional<ActionTagged> tap;  // a tap of the key alone; none: the key itself
    Millis timeout_ms = DEFAULT_CUSTOM_MODIFIER_TIMEOUT;  // held longer, it is the modifier

    friend bool operator==(const CustomModifier&, const CustomModifier&) = default;
};

// Plain: its alias is its own key, no tap, the default timeout. The writer leaves these out.
[[nodiscard]] inline bool is_plain(const std::string& key, const CustomModifier& modifier) {
    return modifier.alias == key && !modifier.tap &&
           modifier.timeout_ms == DEFAULT_CUSTOM_MODIFIER_TIMEOUT;
}

}  // namespace velto_lib::layer_schema
