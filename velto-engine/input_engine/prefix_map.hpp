// prefix_map.hpp -- a layer's key-sequence prefix tree: binding keys split into steps, each key's
// binding a leaf at the end of its path. Built when a keymap loads (any thread); lookups are
// allocation-free and read-only, so the hook thread may use them on the key path.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velto-lib/layer_schema/binding.hpp"

namespace velto_engine::input_engine {

struct PrefixChild;

struct PrefixNode {
    // Set: a leaf holding the binding of the key that ends here. Unset: an inner node.
    std::optional<velto_lib::layer_schema::BindingKind> binding;
    // An inner node's continuations, in the order their keys first appear in the layer.
    std::vector<PrefixChild> children;

    [[nodiscard]] bool is_leaf() const noexcept { return binding.has_value(); }
    // The child reached by `step`, or null.
    [[nodiscard]] const PrefixNode* find(std::string_view step) const noexcept;

    struct StepHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept {
            return std::hash<std::string_view>{}(s);
        }
    };
    // Step text -> position in `children`.
    std::unordered_map<std::string, std::size_t, StepHash, std::equal_to<>> index;
};

struct PrefixChild {
    std::string step;
    PrefixNode node;
};

// One key is both a binding and the beginning of a longer sequence.
struct PrefixConflict {
    std::string leaf_key;      // the shorter key
    std::string sequence_key;  // the longer key that continues through it

    friend bool operator==(const PrefixConflict&, const PrefixConflict&) = default;
};

// The first conflict of one layer's bindings, as `build_prefix_map` would answer it, without
// building the tree (the keymap loader needs only this).
[[nodiscard]] std::optional<PrefixConflict> find_prefix_conflict(
    std::span<const velto_lib::layer_schema::Binding> bindings);

// The tree of one layer's bindings (in binding order), its root an inner node; or the first
// conflict, searching the shorter key in binding order and, for each, the longer key in binding
// order. Keys split at white space; single-step keys are leaves right below the root. Keys whose
// steps are equal share a leaf, the later binding winning.
[[nodiscard]] std::expected<PrefixNode, PrefixConflict> build_prefix_map(
    std::span<const velto_lib::layer_schema::Binding> bindings);

}  // namespace velto_engine::input_engine
