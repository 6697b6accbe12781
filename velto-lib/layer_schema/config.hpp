// config.hpp -- the keymap model: the root record `Config` and its ordered `Layer`s. Plain data,
// deep copies; any thread. The config state keeps copies; the input engine compiles its own
// indices from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velto-lib/json/json.hpp"
#include "velto-lib/layer_schema/binding.hpp"
#include "velto-lib/layer_schema/custom_modifier.hpp"
#include "velto-lib/layer_schema/millis.hpp"

namespace velto_lib::layer_schema {

// The keymap schema version; `major` is at least 1 after reading.
struct KeymapVersion {
    std::uint32_t major = 1;
    std::uint32_t minor = 0;

    friend bool operator==(const KeymapVersion&, const KeymapVersion&) = default;
};

// "major.minor" in decimal.
[[nodiscard]] std::string to_string(const KeymapVersion& version);

enum class ActivationType : std::uint8_t { base = 0, manual = 1, auto_app = 2 };

// "base", "manual" or "auto_app".
[[nodiscard]] std::string_view activation_type_name(ActivationType type) noexcept;

struct LayerActivation {
    ActivationType type = ActivationType::base;
    std::vector<std::string> bundle_ids;  // auto_app only: application-id patterns, in order

    friend bool operator==(const LayerActivation&, const LayerActivation&) = default;
};

struct Layer {
    std::string id;
    std::optional<std::string> name;
    LayerActivation activation;
    OnMiss on_miss = OnMiss::continue_;
    bool enabled = true;            // false: read and written, but takes no part in key handling
    std::vector<Binding> bindings;  // document order; keys unique within a layer

    friend bool operator==(const Layer&, const Layer&) = default;
};

inline constexpr Millis DEFAULT_KEY_SEQUENCE_TIMEOUT{1000};  // used when none is set

struct Config {
    KeymapVersion version;
    // Keyed by the physical key's name. Unordered: nothing may depend on the order.
    std::unordered_map<std::string, CustomModifier> custom_modifiers;
    // Resolved values of the keymap's variables; the engine does not use them.
    std::unordered_map<std::string, json::Json> vars;
    std::vector<Layer> layers;
    std::optional<Millis> key_sequence_timeout_ms;
    bool experimental_actions = false;

    friend bool operator==(const Config&, const Config&) = default;
};

}  // namespace velto_lib::layer_schema
