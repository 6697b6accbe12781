/*
 * Turns layer actions and foreground-app changes into an ordered list of layers, and resolves each
 * key by walking that list until a layer decides. `stack_` is the source of truth and `effective_`
 * is derived from it, so a change to `stack_` reaches lookups only after `recompute_layer_stack`.
 * `load` has to come first, because the other paths dereference `keymap_` unchecked.
 */
#include "velto-engine/input_engine/layer_manager.hpp"

#include <algorithm>

#include "velto-engine/input_engine/app_pattern.hpp"
#include "velto-lib/log/log.hpp"
#include "velto-lib/utils/ascii_case.hpp"

namespace velto_engine::input_engine {
namespace {

constexpr std::string_view LAYER_TARGET = "velto_engine::layer";

using velto_lib::layer_schema::ActionTagged;

}  // namespace

// Keeps a pointer to `keymap`, not a copy, so the keymap must outlive its use here. The room
// reserved is the upper bound of what later calls append: a full stack plus the base layers, and
// each app list at most once.
void LayerManager::load(const CompiledKeymap& keymap) {
    keymap_ = &keymap;
    stack_.clear();
    effective_.clear();
    effective_.reserve(MAX_LAYER_STACK + keymap.base_layers().size());
    std::size_t entries = 0;
    for (const auto& list : keymap.app_layers()) entries += list.layers.size();
    for (const auto& list : keymap.app_prefixes()) entries += list.layers.size();
    matching_.clear();
    matching_.reserve(entries);
    recompute_layer_stack();
}

// Example: `stack_` holding A, B with base layer C gives B, A, C. Being noexcept, it relies on the
// room reserved by `load`.
void LayerManager::recompute_layer_stack() noexcept {
    effective_.clear();
    for (std::size_t i = stack_.size(); i > 0; --i) effective_.push_back(stack_[i - 1]);
    for (LayerIndex base : keymap_->base_layers()) effective_.push_back(base);
}

bool LayerManager::on_stack(LayerIndex layer) const noexcept {
    return std::find(stack_.begin(), stack_.end(), layer) != stack_.end();
}

// A full stack drops the new layer and keeps the old entries. `effective_` is left stale here;
// callers recompute once they are done.
void LayerManager::push(LayerIndex layer, std::string_view what) {
    if (!stack_.push_back(layer))
        VLOG_WARN(LAYER_TARGET,
                  "LayerManager::{}: layer stack is full ({} layers) — ignoring \"{}\"", what,
                  MAX_LAYER_STACK, keymap_->layer(layer).id);
}

bool LayerManager::apply_layer_action(const ActionTagged& action) {
    using A = ActionTagged;
    if (const auto* push_action = std::get_if<A::LayerPush>(&action.value)) {
        if (const auto layer = keymap_->find_layer(push_action->target))
            push(*layer, "push");
        else
            VLOG_WARN(LAYER_TARGET, "LayerManager::push: unknown layer id \"{}\" — ignoring",
                      push_action->target);
    } else if (const auto* pop = std::get_if<A::LayerPop>(&action.value)) {
        if (!pop->target) {
            stack_.pop_back();
        } else if (const auto layer = keymap_->find_layer(*pop->target)) {
            // Removes only the topmost copy, since repeated pushes can put one layer on the stack
            // several times.
            for (std::size_t i = stack_.size(); i > 0; --i) {
                if (stack_[i - 1] == *layer) {
                    stack_.erase(i - 1);
                    break;
                }
            }
        }
    } else if (const auto* toggle = std::get_if<A::LayerToggle>(&action.value)) {
        if (const auto layer = keymap_->find_layer(toggle->target)) {
            if (on_stack(*layer)) {
                // Toggling off removes every copy. Going downwards keeps the indexes still to be
                // visited valid after an erase.
                for (std::size_t i = stack_.size(); i > 0; --i)
                    if (stack_[i - 1] == *layer) stack_.erase(i - 1);
            } else {
                push(*layer, "toggle");
            }
        } else {
            VLOG_WARN(LAYER_TARGET, "LayerManager::toggle: unknown layer id \"{}\" — ignoring",
                      toggle->target);
        }
    } else if (const auto* swap = std::get_if<A::LayerSwap>(&action.value)) {
        if (const auto layer = keymap_->find_layer(swap->target)) {
            // Popping before pushing makes room on a full stack. The target was resolved first, so
            // an unknown id costs no layer.
            stack_.pop_back();
            push(*layer, "swap");
        } else {
            VLOG_WARN(LAYER_TARGET, "LayerManager::swap: unknown layer id \"{}\" — ignoring",
                      swap->target);
        }
    } else {
        return false;
    }
    recompute_layer_stack();
    return true;
}

bool LayerManager::is_matching(LayerIndex layer) const noexcept {
    return std::find(matching_.begin(), matching_.end(), layer) != matching_.end();
}

bool LayerManager::set_active_app(std::string_view app_id) {
    matching_.clear();
    for (const auto& exact : keymap_->app_layers())
        if (velto_lib::utils::equals_ignore_ascii_case(exact.pattern, app_id))
            matching_.insert(matching_.end(), exact.layers.begin(), exact.layers.end());
    for (const auto& prefix : keymap_->app_prefixes()) {
        if (!velto_lib::utils::starts_with_ignore_ascii_case(app_id, prefix.pattern)) continue;
        for (LayerIndex layer : prefix.layers)
            if (!is_matching(layer)) matching_.push_back(layer);
    }

    // Kept for comparison, so that `effective_` is rebuilt only if the stack really differs.
    const auto before = stack_;
    // Goes by the layer's activation, not by how it got here: an auto_app layer pushed by an
    // action is removed too when it does not match.
    for (std::size_t i = stack_.size(); i > 0; --i) {
        const LayerIndex layer = stack_[i - 1];
        if (keymap_->layer(layer).activation == ActivationType::auto_app && !is_matching(layer))
            stack_.erase(i - 1);
    }
    // Layers already present keep their position; new ones land on top, the last match highest.
    // Example: manual M and stale X, with Y matching, become M, Y.
    for (LayerIndex layer : matching_)
        if (!on_stack(layer)) push(layer, "set_active_app");
    if (stack_ == before) return false;
    recompute_layer_stack();
    return true;
}

LayerLookup LayerManager::lookup_layers(KeyId key) const noexcept {
    for (LayerIndex index : effective_) {
        const CompiledLayer& layer = keymap_->layer(index);
        // `NO_KEY_ID` must not index `by_key`; it counts as a miss, like a negative entry.
        const std::int32_t slot = key == NO_KEY_ID ? -1 : layer.by_key[key];
        if (slot < 0) {
            switch (layer.on_miss) {
                case OnMiss::continue_:
                    continue;
                case OnMiss::block:
                    return {LookupKind::Block};
                case OnMiss::pass_to_os:
                    return {LookupKind::PassToOs};
            }
            continue;
        }
        const CompiledBinding& binding = layer.bindings[static_cast<std::size_t>(slot)];
        const auto* directive =
            std::get_if<velto_lib::layer_schema::Directive>(&binding.kind->value);
        // An explicit continue binding moves on to the next layer without consulting `on_miss`, so
        // it lets a single key through a blocking layer.
        if (directive && *directive == velto_lib::layer_schema::Directive::continue_) continue;
        return {LookupKind::Found, &binding, index};
    }
    return {LookupKind::FellThrough};
}

LayerStackSnapshot LayerManager::snapshot() const noexcept {
    return LayerStackSnapshot(keymap_, stack_.view());
}

}  // namespace velto_engine::input_engine
