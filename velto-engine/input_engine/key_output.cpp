/*
 * Reads layer stacks and payloads through the compiled keymap for whoever carries a decision out.
 * A snapshot stores only layer indices and a keymap pointer; names, ids and base layers are looked
 * up on each call, so the keymap must outlive it.
 */
#include "velto-engine/input_engine/key_output.hpp"

#include "velto-engine/input_engine/compiled_keymap.hpp"

namespace velto_engine::input_engine {

LayerStackSnapshot::LayerStackSnapshot(const CompiledKeymap* keymap,
                                       std::span<const LayerIndex> stack_bottom_first)
    : keymap_(keymap) {
    for (LayerIndex i : stack_bottom_first) stack_.push_back(i);
}

std::size_t LayerStackSnapshot::size() const noexcept {
    // A default-made snapshot has no keymap and counts as empty, which keeps loops bounded by
    // size() from reaching the null pointer.
    return keymap_ ? stack_.size() + keymap_->base_layers().size() : 0;
}

std::string_view LayerStackSnapshot::id(std::size_t i) const noexcept {
    // The stack is stored bottom first but read from the top. With stack {4, 7} and base layers
    // {0, 1}, i = 0, 1, 2, 3 gives layers 7, 4, 0, 1. `i` must be below size().
    const LayerIndex layer = i < stack_.size() ? stack_[stack_.size() - 1 - i]
                                               : keymap_->base_layers()[i - stack_.size()];
    return keymap_->layer(layer).id;
}

std::string_view LayerStackSnapshot::active_name() const noexcept {
    // Also guards the lines below, which need a keymap and, when the stack is empty, at least one
    // base layer.
    if (size() == 0) return "base";
    const LayerIndex top =
        stack_.empty() ? keymap_->base_layers().front() : stack_[stack_.size() - 1];
    const CompiledLayer& layer = keymap_->layer(top);
    return layer.name ? std::string_view(*layer.name) : std::string_view(layer.id);
}

std::vector<std::string> LayerStackSnapshot::ids() const {
    std::vector<std::string> out;
    out.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) out.emplace_back(id(i));
    return out;
}

bool operator==(const LayerStackSnapshot& a, const LayerStackSnapshot& b) {
    if (a.size() != b.size()) return false;
    // Compares ids rather than indices, so snapshots taken from different keymaps can still be
    // equal.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a.id(i) != b.id(i)) return false;
    return true;
}

std::string_view name(OutputKind kind) noexcept {
    switch (kind) {
        case OutputKind::RunAction:
            return "RunAction";
        case OutputKind::SendPayload:
            return "SendPayload";
        case OutputKind::Swallow:
            return "Swallow";
        case OutputKind::PassToOs:
            return "PassToOs";
        case OutputKind::LayerStackChanged:
            return "LayerStackChanged";
        case OutputKind::Nothing:
            return "Nothing";
    }
    return "?";
}

std::string_view KeyOutput::payload_name() const noexcept {
    return payload ? std::string_view(payload->name) : std::string_view{};
}

std::span<const velto_lib::json::Json> KeyOutput::payload_params() const noexcept {
    if (!payload) return {};
    return payload->params;
}

}  // namespace velto_engine::input_engine
