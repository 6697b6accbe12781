#include "velto-engine/input_engine/prefix_map.hpp"

#include <algorithm>
#include <utility>

#include "velto-lib/layer_schema/key_syntax.hpp"

namespace velto_engine::input_engine {
namespace {

using velto_lib::layer_schema::Binding;
using Steps = std::vector<std::string_view>;

bool is_proper_prefix(const Steps& shorter, const Steps& longer) {
    return shorter.size() < longer.size() &&
           std::equal(shorter.begin(), shorter.end(), longer.begin());
}

// Only run once a conflict is known to exist: the quadratic search gives the pair in the order
// the keymap's error names it, and large layers without conflicts never pay for it.
PrefixConflict first_conflict(std::span<const Binding> bindings, const std::vector<Steps>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        for (std::size_t j = 0; j < steps.size(); ++j) {
            if (is_proper_prefix(steps[i], steps[j]))
                return PrefixConflict{bindings[i].key, bindings[j].key};
        }
    }
    return {};  // unreachable when the caller saw a conflict
}

PrefixNode& child_for(PrefixNode& node, std::string_view step) {
    if (const auto it = node.index.find(step); it != node.index.end())
        return node.children[it->second].node;
    node.index.emplace(std::string(step), node.children.size());
    node.children.push_back(PrefixChild{std::string(step), {}});
    return node.children.back().node;
}

}  // namespace

const PrefixNode* PrefixNode::find(std::string_view step) const noexcept {
    const auto it = index.find(step);
    return it == index.end() ? nullptr : &children[it->second].node;
}

std::expected<PrefixNode, PrefixConflict> build_prefix_map(std::span<const Binding> bindings) {
    std::vector<Steps> steps;
    steps.reserve(bindings.size());
    for (const auto& binding : bindings)
        steps.push_back(velto_lib::layer_schema::split_whitespace_words(binding.key));

    PrefixNode root;
    bool conflict = false;
    bool has_empty = false;
    bool has_steps = false;
    for (std::size_t k = 0; k < bindings.size() && !conflict; ++k) {
        const Steps& path = steps[k];
        if (path.empty()) {
            has_empty = true;  // no steps: a prefix of every other key
            continue;
        }
        has_steps = true;
        PrefixNode* node = &root;
        for (std::size_t s = 0; s + 1 < path.size() && !conflict; ++s) {
            node = &child_for(*node, path[s]);
            conflict = node->is_leaf();
        }
        if (conflict) break;
        PrefixNode& leaf = child_for(*node, path.back());
        if (!leaf.children.empty()) {
            conflict = true;
            break;
        }
        leaf.binding = bindings[k].kind;
    }
    if (conflict || (has_empty && has_steps))
        return std::unexpected(first_conflict(bindings, steps));
    return root;
}

}  // namespace velto_engine::input_engine
