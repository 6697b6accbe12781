/*
 * Looks for keymap settings that are legal to write but likely to surprise, and returns them as
 * warnings instead of failing. Two checks read the built config and log each finding as they make
 * it. The duplicate search works on the raw text, where repeated members are still separate, and
 * returns its findings unlogged. The experimental gate also leaves logging to its caller, and it
 * alone changes its input, replacing actions that may not run.
 */
#include "velto-engine/config/validate.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>

#include "velto-engine/config/key_name_check.hpp"
#include "velto-lib/json/json_parser.hpp"
#include "velto-lib/log/log.hpp"

namespace velto_engine::config {

namespace {

namespace ls = velto_lib::layer_schema;
namespace json = velto_lib::json;

constexpr std::string_view VALIDATE_TARGET = "velto_engine::config::validate";

// Hands the warning back so that a check can log and store it in one expression.
KeymapWarning logged(KeymapWarning warning) {
    VLOG_WARN(VALIDATE_TARGET, "F13: {}", render_warning(warning));
    return warning;
}

// Line breaks before `offset`: a line feed, or a carriage return not followed by one.
std::size_t line_of(std::string_view text, std::size_t offset) {
    std::size_t line = 1;
    const std::size_t end = std::min(offset, text.size());
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n')
            ++line;
        else if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))
            ++line;
    }
    return line;
}

struct Pending {
    std::string path;
    // Points into the parsed tree, which must outlive the walk.
    const json::RawValue* value;
};

struct Found {
    std::size_t line;
    KeymapWarning warning;
};

void report_object(std::string_view text, const std::string& path, const json::RawValue& object,
                   std::vector<Found>& found) {
    struct Count {
        std::size_t count = 0;
        std::size_t last_offset = 0;
    };
    std::unordered_map<std::string_view, Count> counts;
    // The map has no order, so this list keeps findings in the order the names first appear.
    std::vector<std::string_view> first_seen;
    for (const auto& member : object.members) {
        Count& c = counts[member.name];
        if (c.count++ == 0) first_seen.push_back(member.name);
        // Overwritten at each repeat, so the warning gives the line of the last occurrence.
        c.last_offset = member.offset;
    }
    for (std::string_view name : first_seen) {
        const Count& c = counts[name];
        if (c.count < 2) continue;
        // Computed for repeated names only, since each call scans the text from its start.
        const std::size_t line = line_of(text, c.last_offset);
        found.push_back({line,
                         {"duplicate_key",
                          {{"key", std::string(name)},
                           {"path", path.empty() ? "$" : path},
                           {"line", std::to_string(line)},
                           {"count", std::to_string(c.count)}}}});
    }
}

}  // namespace

std::vector<KeymapWarning> validate_custom_modifiers(const ls::Config& config) {
    std::vector<std::string_view> keys;
    for (const auto& [key, modifier] : config.custom_modifiers)
        if (is_os_modifier_name(key)) keys.push_back(key);
    // The map keeps no order; sorting keeps the alert and the status page stable between loads.
    std::sort(keys.begin(), keys.end());
    std::vector<KeymapWarning> warnings;
    for (std::string_view key : keys)
        warnings.push_back(logged({"custom_modifier_shadows_os", {{"key", std::string(key)}}}));
    return warnings;
}

std::vector<KeymapWarning> validate_base_layers(const std::vector<ls::Layer>& layers) {
    std::vector<KeymapWarning> warnings;
    for (const auto& layer : layers) {
        // A disabled base layer, or a blocking layer of another type, gives no warning.
        if (layer.activation.type == ls::ActivationType::base && layer.enabled &&
            layer.on_miss == ls::OnMiss::block)
            warnings.push_back(logged({"base_layer_block", {{"layer", layer.id}}}));
    }
    return warnings;
}

std::vector<KeymapWarning> find_duplicate_keys(std::string_view text) {
    const auto root = json::parse_raw(text, json::Syntax::jsonc);
    // Text that does not parse yields an empty result, the same as text without duplicates.
    if (!root) return {};

    std::vector<Found> found;
    // The walk takes the last entry each time; the final sort by line keeps this order for
    // findings on the same line.
    std::vector<Pending> stack{{"", &*root}};
    while (!stack.empty()) {
        // Taken out before the pop, because the pushes below may move the stack's storage.
        Pending next = std::move(stack.back());
        stack.pop_back();
        const json::RawValue& value = *next.value;
        switch (value.kind) {
            case json::RawValue::Kind::object:
                report_object(text, next.path, value, found);
                // Both copies of a repeated member are walked, under the same path. Paths grow
                // like "layers", "layers[0]", "layers[0].id".
                for (const auto& member : value.members)
                    stack.push_back(
                        {next.path.empty() ? member.name : next.path + "." + member.name,
                         &member.value});
                break;
            case json::RawValue::Kind::array:
                for (std::size_t i = 0; i < value.elements.size(); ++i)
                    stack.push_back(
                        {next.path + "[" + std::to_string(i) + "]", &value.elements[i]});
                break;
            case json::RawValue::Kind::scalar:
                break;
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.line < b.line; });
    std::vector<KeymapWarning> warnings;
    warnings.reserve(found.size());
    for (auto& f : found) warnings.push_back(std::move(f.warning));
    return warnings;
}

void gate_experimental_actions(ls::ActionTagged& action, std::string_view location,
                               bool experimental_actions, std::vector<KeymapWarning>& warnings) {
    // A sequence is not gated itself; its inner actions are, each with the sequence's location.
    if (auto* sequence = std::get_if<ls::ActionTagged::ActionSequence>(&action.value)) {
        for (auto& inner : sequence->actions)
            gate_experimental_actions(inner, location, experimental_actions, warnings);
        return;
    }
    bool gated = false;
    switch (ls::action_kind_row(action.kind()).stability) {
        case ls::ActionStability::stable:
            break;
        case ls::ActionStability::experimental:
            gated = !experimental_actions;
            break;
        case ls::ActionStability::withheld:
            // Gated even when experimental actions are switched on.
            gated = true;
            break;
    }
    if (!gated) return;
    // Must come before the replacement below, which would change the kind being reported.
    warnings.push_back({"action_gated_by_stability",
                        {{"action", std::string(ls::action_kind_name(action.kind()))},
                         {"location", std::string(location)}}});
    // A no-op keeps the slot: with the flag off, a sequence of stable, experimental, stable still
    // has three actions, the middle one doing nothing.
    action = ls::ActionTagged::Noop{};
}

}  // namespace velto_engine::config
