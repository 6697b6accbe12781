/*
 * Rewrites binding keys into the form used for lookup: key aliases become their canonical names, a
 * custom modifier's alias is replaced by each key declaring it, and modifiers are put in rank
 * order. One binding can thus become several, and those ending up with equal keys in a layer are
 * merged. `find_binding_overflow` counts the keys without building them, so it can run ahead of
 * `build_layers`, which changes the config in place and applies no limit itself.
 */
#include "velto-engine/config/layer_builder.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "velto-engine/input_engine/key_alias.hpp"
#include "velto-lib/key/modifier_rank.hpp"

namespace velto_engine::config {
namespace {

using namespace velto_lib::layer_schema;

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
        return std::hash<std::string_view>{}(s);
    }
};

// Made once per load. Views point into the config's custom-modifier map, which outlives it.
struct ModifierLookups {
    // Alias -> the keys declaring it, sorted so that results do not depend on the map's order.
    std::unordered_map<std::string_view, std::vector<std::string_view>, TextHash> by_alias;
    std::unordered_set<std::string_view, TextHash> keys;

    explicit ModifierLookups(const Config& config) {
        for (const auto& [key, modifier] : config.custom_modifiers) {
            by_alias[modifier.alias].push_back(key);
            keys.insert(key);
        }
        for (auto& [alias, declaring] : by_alias) std::sort(declaring.begin(), declaring.end());
    }

    // Custom modifier keys other than "caps" get 0, the lowest value the type has, so no other
    // part can sort ahead of them; the rest are ranked by `modifier_rank`.
    [[nodiscard]] std::uint8_t rank(std::string_view part) const {
        if (part != "caps" && keys.contains(part)) return 0;
        return velto_lib::key::modifier_rank(part);
    }
};

// Scratch space kept across keys so that the common key costs no allocation beyond its result.
class KeyRewriter {
  public:
    explicit KeyRewriter(const ModifierLookups& lookups) : lookups_(lookups) {}

    // The keys `key` becomes, steps (split at single blanks) varying slowest first.
    const std::vector<std::string>& rewrite(std::string_view key) {
        // Starts from one empty string, because the first step needs a head to be joined to. The
        // result lives in this member and is overwritten by the next call, so a caller has to copy
        // what it keeps.
        keys_.assign(1, std::string());
        bool first_step = true;
        std::size_t start = 0;
        while (true) {
            const auto end = key.find(' ', start);
            // For the last step `end` is npos; `substr` cuts the oversized length down to the end
            // of the key.
            rewrite_step(key.substr(start, end - start));
            next_.clear();
            for (const auto& head : keys_) {
                // Pairs each key so far with each variant of this step: heads "a", "b" and tails
                // "x", "y" give "a x", "a y", "b x", "b y".
                for (const auto& tail : step_variants_) {
                    std::string& joined = next_.emplace_back();
                    joined.reserve(head.size() + 1 + tail.size());
                    joined.append(head);
                    if (!first_step) joined.push_back(' ');
                    joined.append(tail);
                }
            }
            keys_.swap(next_);
            first_step = false;
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
        return keys_;
    }

  private:
    // The variants of one step (split at "-"): every combination of its parts' alternatives,
    // earlier parts varying slowest.
    void rewrite_step(std::string_view step) {
        parts_.clear();
        std::size_t start = 0;
        while (true) {
            const auto end = step.find('-', start);
            parts_.push_back(step.substr(start, end - start));
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
        alternatives_.clear();
        std::size_t combinations = 1;
        for (auto& part : parts_) {
            // Key aliases go first: a part that is one is not looked up as a modifier alias, and
            // neither is its canonical name. `find_binding_overflow` follows the same order.
            const auto canonical = input_engine::resolve_key_alias(part);
            if (canonical != part) {
                part = canonical;
                alternatives_.push_back(nullptr);
            } else if (const auto it = lookups_.by_alias.find(part);
                       it != lookups_.by_alias.end()) {
                alternatives_.push_back(&it->second);
                combinations *= it->second.size();
            } else {
                alternatives_.push_back(nullptr);
            }
        }
        step_variants_.clear();
        odometer_.assign(parts_.size(), 0);
        // Counts through the combinations like an odometer. Two parts with 2 and 3 alternatives
        // give 6 rounds: 00, 01, 02, 10, 11, 12.
        for (std::size_t n = 0; n < combinations; ++n) {
            combo_.clear();
            for (std::size_t i = 0; i < parts_.size(); ++i)
                combo_.push_back(alternatives_[i] ? (*alternatives_[i])[odometer_[i]] : parts_[i]);
            // The last part is the key itself and keeps its place; just the parts before it are
            // sorted, so fewer than three parts leave nothing to order. The sort is stable, so
            // modifiers of equal rank stay as written.
            if (combo_.size() >= 3) {
                std::stable_sort(combo_.begin(), combo_.end() - 1, [&](auto a, auto b) {
                    return lookups_.rank(a) < lookups_.rank(b);
                });
            }
            std::string& variant = step_variants_.emplace_back();
            for (std::size_t i = 0; i < combo_.size(); ++i) {
                if (i > 0) variant.push_back('-');
                variant.append(combo_[i]);
            }
            // The last part varies fastest.
            for (std::size_t i = parts_.size(); i-- > 0;) {
                if (!alternatives_[i]) continue;
                // A digit that has not run out ends the carry; otherwise it returns to 0 and the
                // part before it moves on.
                if (++odometer_[i] < alternatives_[i]->size()) break;
                odometer_[i] = 0;
            }
        }
    }

    const ModifierLookups& lookups_;
    std::vector<std::string_view> parts_;
    std::vector<const std::vector<std::string_view>*> alternatives_;  // null: the part itself
    std::vector<std::size_t> odometer_;
    std::vector<std::string_view> combo_;
    std::vector<std::string> step_variants_;
    std::vector<std::string> keys_;
    std::vector<std::string> next_;
};

}  // namespace

// Names the first binding that takes the running total over `limit`; a total equal to it still
// fits. Keys are counted before equal ones are merged, so the count can exceed the number of
// bindings `build_layers` leaves. It has to split and look up parts just as `KeyRewriter` does.
std::optional<BindingOverflow> find_binding_overflow(const Config& config, std::size_t limit) {
    const ModifierLookups lookups(config);
    std::size_t built = 0;
    for (const auto& layer : config.layers) {
        for (const auto& binding : layer.bindings) {
            // Saturates at `limit + 1`, so no product of many parts can wrap around.
            std::size_t keys = 1;
            std::size_t start = 0;
            const std::string_view key = binding.key;
            while (keys <= limit) {
                // Blanks and dashes can be split alike here, since the number of keys is the
                // product over all parts of all steps.
                const auto end = key.find_first_of(" -", start);
                const std::string_view part = key.substr(start, end - start);
                std::size_t alternatives = 1;
                if (input_engine::resolve_key_alias(part) == part) {
                    if (const auto it = lookups.by_alias.find(part); it != lookups.by_alias.end())
                        alternatives = it->second.size();
                }
                // Divides before multiplying. With a limit of 10, 6 keys and 2 alternatives give 6
                // > 11 / 2 = 5 and so 11, while 5 keys give 10 and still fit.
                keys = alternatives != 0 && keys > (limit + 1) / alternatives ? limit + 1
                                                                              : keys * alternatives;
                if (end == std::string_view::npos) break;
                start = end + 1;
            }
            // Compares with the room left instead of adding, which could overflow: with a limit of
            // 10 and 7 built, 3 more keys pass and 4 are reported.
            if (keys > limit - std::min(built, limit))
                return BindingOverflow{layer.id, binding.key};
            built += keys;
        }
    }
    return std::nullopt;
}

void build_layers(Config& config) {
    // Its views stay valid throughout because only the layers are changed below, not the custom
    // modifiers.
    const ModifierLookups lookups(config);
    KeyRewriter rewriter(lookups);
    std::unordered_map<std::string_view, std::size_t, TextHash> index;
    std::vector<std::string> keys;      // every layer key's rewritten keys, in order
    std::vector<std::size_t> produced;  // how many of them each binding gave
    for (auto& layer : config.layers) {
        keys.clear();
        produced.clear();
        for (const auto& binding : layer.bindings) {
            const auto& rewritten = rewriter.rewrite(binding.key);
            keys.insert(keys.end(), rewritten.begin(), rewritten.end());
            produced.push_back(rewritten.size());
        }
        // `index` holds views into `keys`, so it is filled only after `keys` is complete; later
        // growth could move the strings.
        index.clear();
        index.reserve(keys.size());

        // Usually each binding keeps its place under one new key: rename in place, which moves
        // no binding.
        bool one_to_one = keys.size() == layer.bindings.size();
        // Every binding yields at least one key, so equal totals mean exactly one each. A repeated
        // key makes `emplace` fail and ends the check.
        for (std::size_t i = 0; one_to_one && i < keys.size(); ++i)
            one_to_one = index.emplace(keys[i], i).second;
        if (one_to_one) {
            for (std::size_t i = 0; i < keys.size(); ++i)
                layer.bindings[i].key = std::move(keys[i]);
            continue;
        }

        // Drops what the check above left behind; from here on the values are positions in
        // `built`.
        index.clear();
        std::vector<Binding> built;
        built.reserve(keys.size());
        std::size_t next = 0;
        for (std::size_t b = 0; b < layer.bindings.size(); ++b) {
            BindingKind& source = layer.bindings[b].kind;
            for (std::size_t i = 0; i < produced[b]; ++i, ++next) {
                // The last key takes the binding itself; the others get copies.
                BindingKind kind = i + 1 == produced[b] ? std::move(source) : source;
                // A repeated key keeps the place of its first binding but takes the kind of the
                // last: a=1, b=2, a=3 becomes a=3, b=2.
                if (const auto it = index.find(keys[next]); it != index.end()) {
                    built[it->second].kind = std::move(kind);
                    continue;
                }
                index.emplace(keys[next], built.size());
                // The key is copied, not moved, because `index` still views the string in `keys`.
                built.push_back(Binding{keys[next], std::move(kind)});
            }
        }
        layer.bindings = std::move(built);
    }
}

}  // namespace velto_engine::config
