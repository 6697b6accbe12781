#include "velto-engine/input_engine/prefix_map.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "velto-lib/layer_schema/key_syntax_parser.hpp"

namespace velto_engine::input_engine {
namespace {

using velto_lib::layer_schema::Binding;

// Every key's steps in one list: key k's steps are steps[starts[k]] .. steps[starts[k + 1]].
struct KeySteps {
    std::vector<std::string_view> steps;
    std::vector<std::size_t> starts;

    explicit KeySteps(std::span<const Binding> bindings) {
        starts.reserve(bindings.size() + 1);
        for (const auto& binding : bindings) {
            starts.push_back(steps.size());
            split_steps(binding.key);
        }
        starts.push_back(steps.size());
    }

    [[nodiscard]] std::span<const std::string_view> of(std::size_t key) const {
        return std::span(steps).subspan(starts[key], starts[key + 1] - starts[key]);
    }

  private:
    void split_steps(std::string_view key) {
        const bool ascii = std::none_of(
            key.begin(), key.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        if (!ascii) {
            for (const auto word : velto_lib::layer_schema::split_whitespace_words(key))
                steps.push_back(word);
            return;
        }
        // ASCII keys, nearly all of them: the white space is the ASCII one.
        const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
        std::size_t i = 0;
        while (i < key.size()) {
            while (i < key.size() && blank(key[i])) ++i;
            const std::size_t start = i;
            while (i < key.size() && !blank(key[i])) ++i;
            if (i > start) steps.push_back(key.substr(start, i - start));
        }
    }
};

bool is_proper_prefix(std::span<const std::string_view> shorter,
                      std::span<const std::string_view> longer) {
    return shorter.size() < longer.size() &&
           std::equal(shorter.begin(), shorter.end(), longer.begin());
}

// Only run once a conflict is known to exist: the quadratic search gives the pair in the order
// the keymap's error names it, and large layers without conflicts never pay for it.
PrefixConflict first_conflict(std::span<const Binding> bindings, const KeySteps& steps) {
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        for (std::size_t j = 0; j < bindings.size(); ++j) {
            if (is_proper_prefix(steps.of(i), steps.of(j)))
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

std::optional<PrefixConflict> find_prefix_conflict(std::span<const Binding> bindings) {
    const KeySteps steps(bindings);

    // A trie of step views: one map from (parent node, step) to child node, and each node's use.
    enum class Use : std::uint8_t { none, leaf, inner };
    struct EdgeHash {
        std::size_t operator()(const std::pair<std::size_t, std::string_view>& e) const noexcept {
            return std::hash<std::string_view>{}(e.second) * 31 + e.first;
        }
    };
    std::unordered_map<std::pair<std::size_t, std::string_view>, std::size_t, EdgeHash> edges;
    edges.reserve(bindings.size() * 2);
    std::vector<Use> nodes{Use::inner};  // the root
    const auto child = [&](std::size_t parent, std::string_view step) {
        const auto [it, inserted] = edges.try_emplace({parent, step}, nodes.size());
        if (inserted) nodes.push_back(Use::none);
        return it->second;
    };

    bool conflict = false;
    bool has_empty = false;
    bool has_steps = false;
    for (std::size_t k = 0; k < bindings.size() && !conflict; ++k) {
        const auto path = steps.of(k);
        if (path.empty()) {
            has_empty = true;  // no steps: a prefix of every other key
            continue;
        }
        has_steps = true;
        std::size_t node = 0;
        for (std::size_t s = 0; s + 1 < path.size() && !conflict; ++s) {
            node = child(node, path[s]);
            if (nodes[node] == Use::leaf) conflict = true;
            nodes[node] = Use::inner;
        }
        if (conflict) break;
        node = child(node, path.back());
        if (nodes[node] == Use::inner) conflict = true;
        nodes[node] = Use::leaf;
    }
    if (conflict || (has_empty && has_steps)) return first_conflict(bindings, steps);
    return std::nullopt;
}

std::expected<PrefixNode, PrefixConflict> build_prefix_map(std::span<const Binding> bindings) {
    if (auto conflict = find_prefix_conflict(bindings))
        return std::unexpected(std::move(*conflict));
    const KeySteps steps(bindings);
    PrefixNode root;
    for (std::size_t k = 0; k < bindings.size(); ++k) {
        const auto path = steps.of(k);
        if (path.empty()) continue;  // only alone in its layer, else it conflicted
        PrefixNode* node = &root;
        for (const auto step : path) node = &child_for(*node, step);
        node->binding = bindings[k].kind;
    }
    return root;
}

}  // namespace velto_engine::input_engine
