// layer_manager.hpp -- which layers take part in resolving a key, and in which order: base layers
// always, manual layers pushed and popped by layer actions, auto_app layers switched on while a
// matching application is in the foreground. Owned by the input engine; hook thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "velto-engine/input_engine/compiled_keymap.hpp"
#include "velto-engine/input_engine/fixed_vector.hpp"
#include "velto-engine/input_engine/key_output.hpp"

namespace velto_engine::input_engine {

enum class LookupKind : std::uint8_t {
    Found,        // `binding` in `layer`
    Block,        // an unbound key met a layer whose on_miss is block
    PassToOs,     // an unbound key met a layer whose on_miss is pass_to_os
    FellThrough,  // every layer let the key through, or there is none
};

struct LayerLookup {
    LookupKind kind = LookupKind::FellThrough;
    const CompiledBinding* binding = nullptr;
    LayerIndex layer = 0;
};

class LayerManager {
  public:
    // Takes the keymap's layers; the stack starts empty (manual layers do not survive a reload).
    void load(const CompiledKeymap& keymap);

    // True for the four layer actions (also when their target is unknown, which only logs);
    // false for every other action, which changes nothing.
    bool apply_layer_action(const velto_lib::layer_schema::ActionTagged& action);

    // Switches the auto_app layers to those matching `app_id`, leaving manual entries in place.
    // True when the stack changed.
    bool set_active_app(std::string_view app_id);

    // Walks the effective stack, top first, for a key text's id (NO_KEY_ID: bound nowhere).
    [[nodiscard]] LayerLookup lookup_layers(KeyId key) const noexcept;

    // Top first.
    [[nodiscard]] std::span<const LayerIndex> effective() const noexcept { return effective_; }
    // The effective stack with the active layer's name.
    [[nodiscard]] LayerStackSnapshot snapshot() const noexcept;

  private:
    void push(LayerIndex layer, std::string_view what);
    void recompute_layer_stack() noexcept;
    [[nodiscard]] bool on_stack(LayerIndex layer) const noexcept;
    [[nodiscard]] bool is_matching(LayerIndex layer) const noexcept;

    const CompiledKeymap* keymap_ = nullptr;
    FixedVector<LayerIndex, MAX_LAYER_STACK> stack_;  // bottom first
    std::vector<LayerIndex> effective_;  // top first; room reserved when the keymap loads
    std::vector<LayerIndex> matching_;   // scratch of set_active_app; room reserved likewise
};

}  // namespace velto_engine::input_engine
