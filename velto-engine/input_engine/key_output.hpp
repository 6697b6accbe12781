// key_output.hpp -- the decisions the input engine hands its host for a key event or a timer tick,
// and the layer-stack snapshot they carry. Built on the hook thread; plain values that point into
// the engine's compiled keymap, valid until the engine is next reloaded (the host carries each
// decision out right after the call that gave it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "velto-engine/input_engine/fixed_vector.hpp"
#include "velto-lib/json/json.hpp"
#include "velto-lib/layer_schema/action.hpp"

namespace velto_engine::input_engine {

class CompiledKeymap;
struct PreparedPayload;

using LayerIndex = std::uint16_t;

// Manual and per-application layers on the stack at once. A push beyond it is refused with a
// warning; a keymap would need a loop of pushes without pops to get there.
inline constexpr std::size_t MAX_LAYER_STACK = 32;

// The effective layer stack, top first: the stack's entries read from the top, then the base
// layers in keymap order.
class LayerStackSnapshot {
  public:
    LayerStackSnapshot() = default;
    LayerStackSnapshot(const CompiledKeymap* keymap,
                       std::span<const LayerIndex> stack_bottom_first);

    [[nodiscard]] std::size_t size() const noexcept;
    // The id of the i-th layer from the top.
    [[nodiscard]] std::string_view id(std::size_t i) const noexcept;
    // "base" when empty; else the top layer's name, or its id when it has none.
    [[nodiscard]] std::string_view active_name() const noexcept;
    // The ids as owned texts, for publishing off the hook thread.
    [[nodiscard]] std::vector<std::string> ids() const;

    friend bool operator==(const LayerStackSnapshot& a, const LayerStackSnapshot& b);

  private:
    const CompiledKeymap* keymap_ = nullptr;
    FixedVector<LayerIndex, MAX_LAYER_STACK> stack_;  // bottom first
};

enum class OutputKind : std::uint8_t {
    RunAction,          // carry `action` out; the key is consumed
    SendPayload,        // send the prepared keys at once; the key is consumed
    Swallow,            // consume the key, nothing else
    PassToOs,           // let the system have the key
    LayerStackChanged,  // publish `stack`; the key is consumed
    Nothing,            // a tick that reached no deadline; never the answer to a key event
};

[[nodiscard]] std::string_view name(OutputKind kind) noexcept;

struct KeyOutput {
    OutputKind kind = OutputKind::Nothing;
    // RunAction: never a layer action (those change the stack inside the engine).
    const velto_lib::layer_schema::ActionTagged* action = nullptr;
    // SendPayload.
    const PreparedPayload* payload = nullptr;
    // LayerStackChanged: the effective stack right after the change.
    LayerStackSnapshot stack;

    [[nodiscard]] static KeyOutput of(OutputKind kind) noexcept {
        KeyOutput out;
        out.kind = kind;
        return out;
    }
    [[nodiscard]] static KeyOutput swallow() noexcept { return of(OutputKind::Swallow); }
    [[nodiscard]] static KeyOutput pass_to_os() noexcept { return of(OutputKind::PassToOs); }
    [[nodiscard]] static KeyOutput nothing() noexcept { return of(OutputKind::Nothing); }
    [[nodiscard]] static KeyOutput run_action(
        const velto_lib::layer_schema::ActionTagged& action) noexcept {
        KeyOutput out = of(OutputKind::RunAction);
        out.action = &action;
        return out;
    }
    [[nodiscard]] static KeyOutput send_payload(const PreparedPayload& payload) noexcept {
        KeyOutput out = of(OutputKind::SendPayload);
        out.payload = &payload;
        return out;
    }
    [[nodiscard]] static KeyOutput layer_stack_changed(const LayerStackSnapshot& stack) noexcept {
        KeyOutput out = of(OutputKind::LayerStackChanged);
        out.stack = stack;
        return out;
    }

    // "send_key" or "send_key_sequence" for SendPayload.
    [[nodiscard]] std::string_view payload_name() const noexcept;
    // One element: a key step [key, [modifiers]] for "send_key", the list of steps for
    // "send_key_sequence".
    [[nodiscard]] std::span<const velto_lib::json::Json> payload_params() const noexcept;
};

// Most decisions one key-down yields: a tap_hold hold fired by the deadline check, the action of
// a pending key the new key interrupted, and the new key's own decision, in that order.
inline constexpr std::size_t MAX_DECISIONS = 3;

// The decisions of one key-down, to carry out in order. The last is the key's own and says
// whether the key is swallowed; the earlier ones belong to keys pressed before it.
class DecisionList {
  public:
    void add(const KeyOutput& output) noexcept { items_.push_back(output); }

    [[nodiscard]] std::size_t size() const noexcept { return items_.size(); }
    [[nodiscard]] const KeyOutput& operator[](std::size_t i) const noexcept { return items_[i]; }
    [[nodiscard]] const KeyOutput& own() const noexcept { return items_.back(); }
    [[nodiscard]] const KeyOutput* begin() const noexcept { return items_.begin(); }
    [[nodiscard]] const KeyOutput* end() const noexcept { return items_.end(); }

  private:
    FixedVector<KeyOutput, MAX_DECISIONS> items_;
};

}  // namespace velto_engine::input_engine

template <>
struct fmt::formatter<velto_engine::input_engine::OutputKind> : fmt::formatter<std::string_view> {
    auto format(velto_engine::input_engine::OutputKind kind, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(velto_engine::input_engine::name(kind),
                                                        ctx);
    }
};
