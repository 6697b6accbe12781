/*
 * Compiles a keymap into tables the key path can read without searching the configuration. compile
 * copies the configuration into the new object, and KeymapCompiler::run then fills that object
 * step by step, turning layer ids and key texts into integers that index the tables. Bindings and
 * actions are held as pointers into the copied configuration, the trees and the payload list, so
 * those owners must live as long as the tables.
 */
#include "velto-engine/input_engine/compiled_keymap.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "velto-engine/input_engine/action_text.hpp"
#include "velto-engine/input_engine/binding_action.hpp"
#include "velto-engine/input_engine/candidate_order.hpp"
#include "velto-lib/log/log.hpp"

namespace velto_engine::input_engine {

namespace {

constexpr std::string_view COMPILED_KEYMAP_TARGET = "velto_engine::input_engine";

using velto_lib::layer_schema::ActionTagged;
using velto_lib::layer_schema::Binding;
using velto_lib::layer_schema::KeyCombo;
using velto_lib::layer_schema::KeyStep;
using velto_lib::layer_schema::Layer;

// A key without white space comes back from the split as its own single word, so any other result
// means there was some. Keys that have it are sequences and get no place in the by_key tables.
bool has_white_space(std::string_view key) {
    return velto_lib::layer_schema::split_whitespace_words(key) !=
           std::vector<std::string_view>{key};
}

// The action of a custom modifier pressed alone that declares no tap: the key itself.
ActionTagged send_key_alone(const std::string& key) {
    KeyStep step;
    step.combos.push_back(KeyCombo{key, {}});
    return ActionTagged::KeySequence{{std::move(step)}};
}

}  // namespace

// The minimum is taken on unsigned 64-bit values before the cast, so a huge count cannot turn
// negative. The cap comes to 31,536,000,000 ms.
Duration engine_duration(velto_lib::layer_schema::Millis ms) noexcept {
    const auto cap = static_cast<std::uint64_t>(MAX_TIMEOUT.count());
    return Duration(static_cast<Duration::rep>(std::min<std::uint64_t>(ms.count(), cap)));
}

// Builds a CompiledKeymap in the order its parts depend on each other: custom modifiers (the
// display forms need them), layers with their binding keys interned, the trees with their step
// texts interned, and only then the per-layer tables sized to the final set of key ids.
class KeymapCompiler {
  public:
    explicit KeymapCompiler(CompiledKeymap& out) : out_(out) {}

    void run() {
        const Config& config = out_.config_;
        out_.sequence_timeout_ =
            checked_duration(config.key_sequence_timeout_ms.value_or(
                                 velto_lib::layer_schema::DEFAULT_KEY_SEQUENCE_TIMEOUT),
                             "key_sequence_timeout_ms");
        compile_custom_modifiers(config);
        for (const Layer& layer : config.layers)
            if (layer.enabled) add_layer(layer);
        resolve_layer_lists();
        build_trees();
        fill_binding_tables();
        mark_sequence_starts();
        compute_display_forms();
        // Needs the display forms, the finished nodes and the custom modifiers, so it stays last.
        compute_candidates();
    }

  private:
    Duration checked_duration(velto_lib::layer_schema::Millis ms, std::string_view what) {
        const Duration d = engine_duration(ms);
        // The two counts differ only when the cap was applied.
        if (static_cast<std::uint64_t>(d.count()) != ms.count())
            VLOG_WARN(COMPILED_KEYMAP_TARGET,
                      "{} of {} ms is longer than the engine counts; using {} ms", what, ms.count(),
                      d.count());
        return d;
    }

    void compile_custom_modifiers(const Config& config) {
        // Caches for each key code whether it has a name, so that CompiledKeymap::named needs only
        // a bit test.
        for (std::uint32_t c = 0; c < out_.named_codes_.size(); ++c)
            if (const auto key = velto_lib::key::key_from_code(c))
                out_.named_codes_[c] = velto_lib::key::key_name(*key).has_value();
        // Zero is a valid index here, so codes without a custom modifier must hold -1.
        out_.custom_by_code_.fill(-1);
        std::vector<const std::pair<const std::string, velto_lib::layer_schema::CustomModifier>*>
            entries;
        for (const auto& entry : config.custom_modifiers) entries.push_back(&entry);
        // The map has no order; sorting keeps the bit assignment the same from load to load.
        std::sort(entries.begin(), entries.end(),
                  [](const auto* a, const auto* b) { return a->first < b->first; });
        for (const auto* entry : entries) {
            const auto& [key, modifier] = *entry;
            // Each modifier's bit is 1 shifted by its index, and index 64 would no longer fit the
            // mask. As the entries are sorted by key, the last names in that order are the ones
            // dropped.
            if (out_.custom_modifiers_.size() == MAX_CUSTOM_MODIFIERS) {
                VLOG_WARN(COMPILED_KEYMAP_TARGET,
                          "more than {} custom modifiers: '{}' is not a modifier",
                          MAX_CUSTOM_MODIFIERS, key);
                continue;
            }
            CompiledCustomModifier compiled;
            compiled.key = key;
            compiled.alias = modifier.alias;
            // The timeout is capped before it is stored, so a later conversion to an engine
            // duration yields the same value without another warning.
            compiled.fallback = BindingKind::ModTap{
                modifier.tap ? *modifier.tap : send_key_alone(key),
                velto_lib::layer_schema::Millis(static_cast<std::uint64_t>(
                    checked_duration(modifier.timeout_ms, "custom modifier timeout_ms").count()))};
            // The current size is the index this modifier is about to take, so the third one
            // (index 2) gets bit 4. Both this line and the code table below must read the size
            // before the push_back.
            compiled.bit = std::uint64_t{1} << out_.custom_modifiers_.size();
            // A key without a known code, or with one beyond the table, can still be found by name
            // through custom_modifier.
            if (const auto code = velto_lib::key::key_from_name(key);
                code && velto_lib::key::code(*code) < out_.custom_by_code_.size())
                out_.custom_by_code_[velto_lib::key::code(*code)] =
                    static_cast<std::int8_t>(out_.custom_modifiers_.size());
            out_.custom_modifiers_.push_back(std::move(compiled));
        }
    }

    void add_layer(const Layer& layer) {
        // The index is given out at the first sight of an id and never changes, and out_.layers_
        // and sources_ grow together so that one index serves both.
        auto [it, fresh] = layer_ids_.try_emplace(layer.id, out_.layers_.size());
        if (fresh) {
            out_.layers_.emplace_back();
            sources_.push_back(&layer);
        }
        // A later layer with the same id replaces the earlier one in place.
        sources_[it->second] = &layer;
        CompiledLayer& compiled = out_.layers_[it->second];
        // Starts from an empty layer, so no bindings of a replaced layer remain among the new
        // ones.
        compiled = CompiledLayer{};
        compiled.id = layer.id;
        compiled.name = layer.name;
        compiled.activation = layer.activation.type;
        compiled.on_miss = layer.on_miss;
        for (const Binding& binding : layer.bindings) {
            CompiledBinding b;
            // The kind and the key refer into out_.config_, the keymap's own copy, and not into
            // the configuration the caller passed in.
            b.kind = &binding.kind;
            b.key = binding.key;
            prepare_payloads(b);
            compiled.bindings.push_back(std::move(b));
        }
        switch (layer.activation.type) {
            case ActivationType::base:
                base_ids_.push_back(layer.id);
                break;
            case ActivationType::manual:
                break;
            case ActivationType::auto_app:
                for (const std::string& entry : layer.activation.bundle_ids) {
                    // An entry "C:\Tools\*" is stored among the prefixes as "C:\Tools\", and a
                    // lone "*" becomes the empty prefix; "code.exe" goes to the exact ids
                    // unchanged.
                    const bool prefix = entry.ends_with('*');
                    auto& lists = prefix ? prefix_ids_ : exact_ids_;
                    const std::string pattern = prefix ? entry.substr(0, entry.size() - 1) : entry;
                    // Layers that name the same pattern are gathered under one entry. A linear
                    // search over a vector keeps the patterns in the order they first appear.
                    auto found = std::find_if(lists.begin(), lists.end(),
                                              [&](const auto& l) { return l.first == pattern; });
                    if (found == lists.end()) {
                        lists.emplace_back(pattern, std::vector<std::string>{});
                        found = std::prev(lists.end());
                    }
                    found->second.push_back(layer.id);
                }
                break;
        }
    }

    // Payloads come from the binding itself, so a layer that shares its id with a disabled or
    // replaced one never sends that other layer's keys.
    void prepare_payloads(CompiledBinding& b) {
        // Only plain action bindings are prepared; for the other kinds payload stays null and
        // when_payloads stays empty.
        const auto* action = std::get_if<BindingKind::Action>(&b.kind->value);
        if (!action) return;
        b.payload = prepared(action->action);
        // Every clause adds an entry, null if its action has no key list, so that
        // SelectedAction::when_index can index this vector directly.
        for (const auto& clause : velto_lib::layer_schema::when_clauses(action->when))
            b.when_payloads.push_back(prepared(clause.action));
    }

    const PreparedPayload* prepared(const ActionTagged& action) {
        auto keys = prepare_key_list(action);
        if (!keys) return nullptr;
        // The name and params are derived from the key list first, because the list itself is
        // moved into the payload on the next statement.
        ActionTriggerData trigger = prepared_payload(*keys);
        auto payload = std::make_unique<PreparedPayload>(
            PreparedPayload{std::move(trigger.name), std::move(trigger.params), std::move(*keys)});
        // Each payload has its own allocation, so the pointers handed to bindings stay valid while
        // payloads_ grows.
        out_.payloads_.push_back(std::move(payload));
        return out_.payloads_.back().get();
    }

    std::vector<LayerIndex> indices(const std::vector<std::string>& ids) const {
        std::vector<LayerIndex> out;
        for (const std::string& id : ids)
            if (const auto it = layer_ids_.find(id); it != layer_ids_.end())
                out.push_back(static_cast<LayerIndex>(it->second));
        return out;
    }

    void resolve_layer_lists() {
        out_.base_layers_ = indices(base_ids_);
        for (const auto& [pattern, ids] : exact_ids_)
            out_.app_layers_.push_back({pattern, indices(ids)});
        for (const auto& [pattern, ids] : prefix_ids_)
            out_.app_prefixes_.push_back({pattern, indices(ids)});
    }

    void build_trees() {
        // Tree and layer indices drift apart once a layer has no tree: if the second of three
        // layers fails, the entries are 0, -1 and 1.
        std::vector<std::int32_t> tree_of_layer(out_.layers_.size(), -1);
        out_.trees_.reserve(out_.layers_.size());
        for (std::size_t i = 0; i < out_.layers_.size(); ++i) {
            auto tree = build_prefix_map(sources_[i]->bindings);
            if (!tree) {
                VLOG_WARN(COMPILED_KEYMAP_TARGET,
                          "layer '{}': key '{}' is both a binding and a prefix of '{}'; its key "
                          "sequences are off",
                          out_.layers_[i].id, tree.error().leaf_key, tree.error().sequence_key);
                // Only the sequences are lost: sequence_root stays -1, while the layer's
                // single-step bindings still reach by_key.
                continue;
            }
            tree_of_layer[i] = static_cast<std::int32_t>(out_.trees_.size());
            out_.trees_.push_back(std::move(*tree));
        }
        // Converted only once every tree sits in its final place: nodes point to their leaves.
        for (std::size_t i = 0; i < out_.layers_.size(); ++i) {
            if (tree_of_layer[i] < 0) continue;
            const auto& tree = out_.trees_[static_cast<std::size_t>(tree_of_layer[i])];
            out_.layers_[i].sequence_root = static_cast<std::int32_t>(convert(tree, 0, i));
        }
    }

    // Copies a tree depth first into the flat nodes_ vector and returns the index of the node it
    // added. The node is addressed by index throughout, because the recursive calls append to
    // nodes_ and may move its elements.
    std::uint32_t convert(const PrefixNode& source, std::size_t depth, std::size_t layer) {
        const auto index = static_cast<std::uint32_t>(out_.nodes_.size());
        out_.nodes_.emplace_back();
        if (source.is_leaf()) {
            out_.nodes_[index].leaf = &*source.binding;
            return index;
        }
        // Depth counts the steps taken to reach this node, and leaves have already returned above.
        // A sequence of exactly 16 steps is therefore kept, and only what lies deeper is cut.
        if (depth == MAX_SEQUENCE_STEPS && !source.children.empty()) {
            VLOG_WARN(COMPILED_KEYMAP_TARGET,
                      "layer '{}': key sequences longer than {} steps are left out",
                      out_.layers_[layer].id, MAX_SEQUENCE_STEPS);
            return index;
        }
        std::vector<std::pair<KeyId, std::uint32_t>> children;
        for (const PrefixChild& child : source.children) {
            const KeyId key = out_.keys_.intern(child.step);
            children.emplace_back(key, convert(child.node, depth + 1, layer));
            // Records the order of the source tree, which the sort by key id below destroys and
            // compute_candidates needs for ties.
            order_.emplace_back(index, key);
        }
        std::sort(children.begin(), children.end());
        out_.nodes_[index].children = std::move(children);
        return index;
    }

    // Every layer's keys are interned before any table is sized, since a key added later would
    // have an id beyond the end of the earlier tables. This also covers layers whose tree was
    // rejected and so interned no steps.
    void fill_binding_tables() {
        for (CompiledLayer& layer : out_.layers_)
            for (const CompiledBinding& b : layer.bindings)
                if (!has_white_space(b.key)) out_.keys_.intern(b.key);
        for (CompiledLayer& layer : out_.layers_) {
            layer.by_key.assign(out_.keys_.size(), -1);
            for (std::size_t i = 0; i < layer.bindings.size(); ++i) {
                const KeyId key = out_.keys_.find(layer.bindings[i].key);
                // When a layer binds the same key twice, the later binding overwrites the earlier
                // one.
                if (key != NO_KEY_ID) layer.by_key[key] = static_cast<std::int32_t>(i);
            }
        }
    }

    void mark_sequence_starts() {
        out_.starts_sequence_.assign(out_.keys_.size(), false);
        for (const CompiledLayer& layer : out_.layers_) {
            if (layer.sequence_root < 0) continue;
            // A leaf directly under the root is complete after one step, so only children that are
            // inner nodes mark their key.
            for (const auto& [key, node] :
                 out_.nodes_[static_cast<std::size_t>(layer.sequence_root)].children)
                if (!out_.nodes_[node].leaf) out_.starts_sequence_[key] = true;
        }
    }

    bool is_custom_modifier(std::string_view name) const {
        return out_.custom_modifier(name) != nullptr;
    }

    // Walks the ids in ascending order and appends one text for each, so display_ can be indexed
    // by key id. For example, "super_left-e" becomes "win-e".
    void compute_display_forms() {
        out_.display_.reserve(out_.keys_.size());
        for (KeyId id = 0; id < out_.keys_.size(); ++id) {
            std::string display;
            std::string_view rest = out_.keys_.text(id);
            while (true) {
                const auto dash = rest.find('-');
                const std::string_view part = rest.substr(0, dash);
                // Tested before the custom modifiers, so these names show as "win" even if one of
                // them is also declared as a custom modifier.
                if (part == "super" || part == "super_left" || part == "super_right")
                    display += "win";
                else if (const auto* modifier = out_.custom_modifier(part))
                    display += modifier->alias;
                else
                    display += part;
                // Must come before remove_prefix: with no dash left, dash + 1 wraps to 0, nothing
                // would be removed and the loop would not end.
                if (dash == std::string_view::npos) break;
                display += '-';
                rest.remove_prefix(dash + 1);
            }
            out_.display_.push_back(std::move(display));
        }
    }

    // Each inner node's continuations, sorted; ties keep the order the keys appear in the layer.
    void compute_candidates() {
        const auto custom = [this](std::string_view name) { return is_custom_modifier(name); };
        // The map's own iteration order does not matter, because each node's list is built and
        // sorted separately.
        std::unordered_map<std::uint32_t, std::vector<KeyId>> children_in_order;
        for (const auto& [node, key] : order_) children_in_order[node].push_back(key);
        for (auto& [node_index, keys] : children_in_order) {
            SequenceNode& node = out_.nodes_[node_index];
            struct Entry {
                CandidateSortKey sort;
                std::size_t position;
                Candidate candidate;
            };
            std::vector<Entry> entries;
            for (std::size_t p = 0; p < keys.size(); ++p) {
                // The lookup finds a child for every key here, since convert adds each key to
                // order_ and to the node's children together.
                const SequenceNode& child = out_.nodes_[*out_.child(node, keys[p])];
                Candidate c;
                c.segment = out_.display_[keys[p]];
                c.is_prefix = child.leaf == nullptr;
                if (child.leaf) c.label = leaf_label(*child.leaf);
                entries.push_back(
                    {candidate_sort_key(out_.keys_.text(keys[p]), custom), p, std::move(c)});
            }
            // std::sort is not stable, so the position decides ties explicitly. Two steps can tie
            // when they differ only in the order of their modifiers or in which custom modifier
            // they use, as custom ones all rank 0.
            std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
                if (const auto c = a.sort <=> b.sort; c != 0) return c < 0;
                return a.position < b.position;
            });
            for (Entry& e : entries) node.candidates.push_back(std::move(e.candidate));
        }
    }

    // Prefers the label set on an action or complex binding. Otherwise it describes the action
    // chosen with no foreground application, which no when clause can match, so the label does not
    // depend on the active program.
    static std::string leaf_label(const BindingKind& binding) {
        const std::optional<std::string>* own = nullptr;
        if (const auto* a = std::get_if<BindingKind::Action>(&binding.value)) own = &a->label;
        if (const auto* c = std::get_if<BindingKind::Complex>(&binding.value)) own = &c->label;
        if (own && *own) return cut_label(**own);
        return action_label(*select_binding_action(binding, std::nullopt).action);
    }

    CompiledKeymap& out_;
    // Layer id to its index in both out_.layers_ and sources_.
    std::unordered_map<std::string, std::size_t> layer_ids_;
    // Points into out_.config_.layers; build_trees reads the original bindings through it.
    std::vector<const Layer*> sources_;
    std::vector<std::string> base_ids_;
    std::vector<std::pair<std::string, std::vector<std::string>>> exact_ids_;
    std::vector<std::pair<std::string, std::vector<std::string>>> prefix_ids_;
    std::vector<std::pair<std::uint32_t, KeyId>> order_;  // (inner node, child key) as added
};

// The copy must be in place before the compiler runs, because the compiled parts point into it.
// The object is created directly in shared ownership and never moved, which keeps those pointers
// valid.
std::shared_ptr<const CompiledKeymap> CompiledKeymap::compile(const Config& keymap) {
    auto out = std::make_shared<CompiledKeymap>();
    out->config_ = keymap;
    KeymapCompiler(*out).run();
    return out;
}

// At most one layer can match, since add_layer keeps ids unique.
std::optional<LayerIndex> CompiledKeymap::find_layer(std::string_view id) const noexcept {
    for (std::size_t i = 0; i < layers_.size(); ++i)
        if (layers_[i].id == id) return static_cast<LayerIndex>(i);
    return std::nullopt;
}

std::optional<std::uint32_t> CompiledKeymap::child(const SequenceNode& node,
                                                   KeyId key) const noexcept {
    if (key == NO_KEY_ID) return std::nullopt;
    // Pairing the key with 0, the lowest node index, makes the search land on that key's entry if
    // there is one. With children {3, 7} and {9, 2}, key 3 finds node 7, while key 5 lands on {9,
    // 2} and is rejected by the check below.
    const auto it = std::lower_bound(node.children.begin(), node.children.end(),
                                     std::pair<KeyId, std::uint32_t>{key, 0});
    if (it == node.children.end() || it->first != key) return std::nullopt;
    return it->second;
}

const CompiledCustomModifier* CompiledKeymap::custom_modifier(
    std::string_view key_name) const noexcept {
    for (const CompiledCustomModifier& modifier : custom_modifiers_)
        if (modifier.key.size() == key_name.size() && modifier.key == key_name) return &modifier;
    return nullptr;
}

}  // namespace velto_engine::input_engine
