/*
 * Builds engine configurations from test keymaps and turns the engine's results into short strings
 * that a test can compare. Keymap text is parsed to a Json value and then takes the same path as a
 * ready-made one, through either the loader or the model reader. A keymap that fails on the way
 * adds a test failure and gives an empty Config, so the calling test keeps running after the
 * report. The renderings build on each other: a decision list renders its decisions, and a changed
 * layer stack is rendered inside its decision.
 */
#include "input_engine_support.hpp"

#include <gtest/gtest.h>

#include "velto-engine/config/keymap_loader.hpp"
#include "velto-engine/input_engine/action_text.hpp"
#include "velto-lib/json/json_parser.hpp"
#include "velto-lib/layer_schema/config_reader.hpp"

namespace velto_engine::input_engine::testing {

using velto_lib::json::Json;
using velto_lib::layer_schema::Config;

Config make_keymap(Json keymap, KeymapSource source) {
    // A keymap that brings its own version keeps it, and a value that is not an object goes on
    // unchanged.
    if (keymap.is_object() && !keymap.contains("version")) keymap["version"] = "1.0";
    switch (source) {
        case KeymapSource::loader: {
            // The loader takes text, so the value is written out again first; comments of the
            // original JSONC are gone by then.
            auto loaded = velto_engine::config::load_keymap_text(keymap.dump(), "keymap.jsonc");
            if (!loaded) {
                ADD_FAILURE() << "keymap does not load: " << loaded.error().message();
                return {};
            }
            return std::move(loaded->config);
        }
        case KeymapSource::model: {
            auto config = velto_lib::layer_schema::read_config(keymap);
            if (!config) {
                ADD_FAILURE() << "keymap does not read: " << config.error().message;
                return {};
            }
            // This works on the config in place, so it has to run before the config is moved out.
            velto_engine::config::build_layers(*config);
            return std::move(*config);
        }
    }
    return {};
}

Config make_keymap_text(std::string_view jsonc, KeymapSource source) {
    auto value = velto_lib::json::parse_jsonc(jsonc);
    if (!value) {
        ADD_FAILURE() << "keymap does not parse: " << value.error().text();
        return {};
    }
    return make_keymap(std::move(*value), source);
}

TimePoint at_ms(long long ms) {
    // Counted from the clock's epoch: at_ms(0) equals a default TimePoint, and at_ms(250) lies
    // exactly 250 ms after it.
    return TimePoint{} + std::chrono::milliseconds(ms);
}

std::string render(const LayerStackSnapshot& stack) {
    std::string out = "[";
    for (std::size_t i = 0; i < stack.size(); ++i) {
        if (i > 0) out += ",";
        out += stack.id(i);
    }
    out += "] ";
    out += stack.active_name();
    return out;
}

std::string render(const KeyOutput& output) {
    switch (output.kind) {
        case OutputKind::Swallow:
            return "swallow";
        case OutputKind::PassToOs:
            return "pass";
        case OutputKind::Nothing:
            return "nothing";
        case OutputKind::RunAction:
            // The action is dereferenced unchecked, so a RunAction output must carry one.
            return "run " + describe_action(*output.action);
        case OutputKind::SendPayload:
            // Shows the first parameter alone: the list must not be empty, and a difference in a
            // later parameter stays invisible.
            return std::string(output.payload_name()) + " " +
                   output.payload_params().front().dump();
        case OutputKind::LayerStackChanged:
            return "layers " + render(output.stack);
    }
    return "?";
}

std::string render(const DecisionList& decisions) {
    std::string out;
    for (const KeyOutput& d : decisions) {
        // No single rendering is empty, so empty text means that no decision came before; an empty
        // list renders as "".
        if (!out.empty()) out += " ; ";
        out += render(d);
    }
    return out;
}

std::string render(const SequenceProgress& progress) {
    std::string out = "[";
    for (std::size_t i = 0; i < progress.matched.size(); ++i) {
        if (i > 0) out += " ";
        out += progress.matched[i];
    }
    out += "] {";
    for (std::size_t i = 0; i < progress.candidates.size(); ++i) {
        const Candidate& c = progress.candidates[i];
        if (i > 0) out += ", ";
        out += c.segment;
        // Both marks can appear together: a prefix "dv-t" labelled "Go" renders as "dv-t>=Go".
        if (c.is_prefix) out += ">";
        if (c.label) out += "=" + *c.label;
    }
    out += "} ";
    switch (progress.outcome) {
        case SequenceOutcome::InFlight:
            out += "InFlight";
            break;
        case SequenceOutcome::Completed:
            out += "Completed(" + std::string(progress.leaf_action_type) + ")";
            break;
        case SequenceOutcome::Aborted:
            out += "Aborted(" + std::string(name(progress.reason)) + ")";
            break;
    }
    if (progress.timeout_active) out += " timeout_active";
    return out;
}

}  // namespace velto_engine::input_engine::testing
