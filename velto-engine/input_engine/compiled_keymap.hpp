// compiled_keymap.hpp -- the keymap compiled for the key path: interned key texts, per-layer
// binding tables, prepared key payloads, key-sequence trees with their sorted candidates, and the
// custom modifiers. Built once per keymap (any thread), then immutable and shared; the hook
// thread only reads it.
#pragma once

#include <array>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velto-engine/input_engine/action_payload.hpp"
#include "velto-engine/input_engine/detail/text_index.hpp"
#include "velto-engine/input_engine/key_output.hpp"
#include "velto-engine/input_engine/prefix_map.hpp"
#include "velto-lib/key/virtual_key.hpp"
#include "velto-lib/layer_schema/config.hpp"

namespace velto_engine::input_engine {

using detail::KeyId;
using detail::NO_KEY_ID;
using velto_lib::layer_schema::ActivationType;
using velto_lib::layer_schema::BindingKind;
using velto_lib::layer_schema::Config;
using velto_lib::layer_schema::OnMiss;

using Duration = std::chrono::milliseconds;

// Custom modifiers the engine tracks as held (one bit each); further ones are ignored with a
// warning when the keymap loads.
inline constexpr std::size_t MAX_CUSTOM_MODIFIERS = 64;
// Steps of the longest key sequence; a longer binding key is left out of its layer's tree with
// a warning (it could never be typed to its end on any real keyboard anyway).
inline constexpr std::size_t MAX_SEQUENCE_STEPS = 16;
// Timeouts above this count as this: far beyond any key hold, and safe to add to a time point.
inline constexpr Duration MAX_TIMEOUT = std::chrono::hours(24 * 365);

// A send_keys action prepared when the keymap loads.
struct PreparedPayload {
    std::string name;  // "send_key" or "send_key_sequence"
    std::vector<velto_lib::json::Json> params;
    std::vector<PreparedKey> keys;
};

// A binding as a layer holds it. `kind` points into the compiled keymap's copy of the keymap.
struct CompiledBinding {
    const BindingKind* kind = nullptr;
    std::string_view key;
    const PreparedPayload* payload = nullptr;           // the binding's own action, when prepared
    std::vector<const PreparedPayload*> when_payloads;  // per when clause, null when none
};

// One continuation of a key sequence as the heads-up display lists it.
using event_emitter::Candidate;

struct SequenceNode {
    const BindingKind* leaf = nullptr;  // null: an inner node
    // Sorted by key id for lookup; `candidates` keeps the display order.
    std::vector<std::pair<KeyId, std::uint32_t>> children;
    std::vector<Candidate> candidates;
};

struct CompiledLayer {
    std::string id;
    std::optional<std::string> name;
    ActivationType activation = ActivationType::base;
    OnMiss on_miss = OnMiss::continue_;
    std::vector<CompiledBinding> bindings;
    std::vector<std::int32_t> by_key;  // key id -> index in `bindings`, -1 when unbound
    std::int32_t sequence_root = -1;   // node index; -1 when the layer has no tree
};

struct CompiledCustomModifier {
    std::string key;  // the physical key's name
    std::string alias;
    // The binding the key has when no layer binds it: mod_tap with its tap action, or the key
    // itself sent when it declares none.
    BindingKind fallback;
    std::uint64_t bit = 0;
};

class CompiledKeymap {
  public:
    [[nodiscard]] static std::shared_ptr<const CompiledKeymap> compile(const Config& keymap);

    [[nodiscard]] KeyId find_key(std::string_view text) const noexcept { return keys_.find(text); }
    [[nodiscard]] std::string_view key_text(KeyId id) const noexcept { return keys_.text(id); }
    // The heads-up display's form of a step: custom modifiers by alias, super as win.
    [[nodiscard]] std::string_view display(KeyId id) const noexcept { return display_[id]; }

    [[nodiscard]] std::span<const CompiledLayer> layers() const noexcept { return layers_; }
    [[nodiscard]] const CompiledLayer& layer(LayerIndex i) const noexcept { return layers_[i]; }
    [[nodiscard]] std::optional<LayerIndex> find_layer(std::string_view id) const noexcept;
    [[nodiscard]] std::span<const LayerIndex> base_layers() const noexcept { return base_layers_; }

    struct AppLayers {
        std::string pattern;  // an exact id, or a prefix (the entry without its "*")
        std::vector<LayerIndex> layers;
    };
    [[nodiscard]] std::span<const AppLayers> app_layers() const noexcept { return app_layers_; }
    [[nodiscard]] std::span<const AppLayers> app_prefixes() const noexcept { return app_prefixes_; }

    [[nodiscard]] const SequenceNode& node(std::uint32_t i) const noexcept { return nodes_[i]; }
    // The child of `node` under the key id, or none.
    [[nodiscard]] std::optional<std::uint32_t> child(const SequenceNode& node,
                                                     KeyId key) const noexcept;

    [[nodiscard]] std::span<const CompiledCustomModifier> custom_modifiers() const noexcept {
        return custom_modifiers_;
    }
    // The custom modifier whose key is `key_name`, or null.
    [[nodiscard]] const CompiledCustomModifier* custom_modifier(
        std::string_view key_name) const noexcept;

    [[nodiscard]] Duration sequence_timeout() const noexcept { return sequence_timeout_; }

    // Whether the text is the first step of a multi-step sequence in some layer's tree.
    [[nodiscard]] bool starts_sequence(KeyId id) const noexcept {
        return id != NO_KEY_ID && starts_sequence_[id];
    }

    // Whether a key text names the key (a key without a name never reaches the engine's texts).
    [[nodiscard]] bool named(velto_lib::key::VirtualKey key) const noexcept {
        const auto c = velto_lib::key::code(key);
        return c < named_codes_.size() && named_codes_[c];
    }

    // The custom modifier whose key is `key`, or null.
    [[nodiscard]] const CompiledCustomModifier* custom_modifier(
        velto_lib::key::VirtualKey key) const noexcept {
        const auto c = velto_lib::key::code(key);
        if (c >= custom_by_code_.size() || custom_by_code_[c] < 0) return nullptr;
        return &custom_modifiers_[static_cast<std::size_t>(custom_by_code_[c])];
    }

  private:
    Config config_;  // owns every binding and action the compiled parts point to
    detail::TextIndex keys_;
    std::vector<std::string> display_;
    std::vector<CompiledLayer> layers_;
    std::vector<LayerIndex> base_layers_;
    std::vector<AppLayers> app_layers_;
    std::vector<AppLayers> app_prefixes_;
    std::vector<PrefixNode> trees_;  // owns the leaves' bindings
    std::vector<SequenceNode> nodes_;
    std::vector<std::unique_ptr<PreparedPayload>> payloads_;
    std::vector<CompiledCustomModifier> custom_modifiers_;
    std::array<std::int8_t, 128> custom_by_code_;  // key code -> index in custom_modifiers_, or -1
    std::vector<bool> starts_sequence_;            // by key id
    std::bitset<128> named_codes_;                 // by key code
    Duration sequence_timeout_{1000};

    friend class KeymapCompiler;
};

// A keymap duration as the engine counts it, capped at MAX_TIMEOUT.
[[nodiscard]] Duration engine_duration(velto_lib::layer_schema::Millis ms) noexcept;

}  // namespace velto_engine::input_engine
