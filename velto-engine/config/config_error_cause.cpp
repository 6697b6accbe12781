/*
 * Turns a keymap load error into a small JSON report in two separate steps. structured_cause first
 * maps the error's fault to a ConfigErrorCause, or to none where the fault has no structured form.
 * config_error_report then picks the CauseWriter overload for that cause and dumps the resulting
 * object to text. Key findings pass through key_error_to_value on the way, which can also be
 * called by itself. The functions share no state, so the one order to keep is that a caller checks
 * the optional before asking for the report.
 */
#include "velto-engine/config/config_error_cause.hpp"

#include <exception>
#include <utility>

namespace velto_engine::config {

namespace {

using velto_lib::json::Json;

// A missing suggestion becomes JSON null, so the "suggestion" member is still written; empty
// params, by contrast, leave "params" out altogether.
Json suggestion_to_value(const std::optional<KeySuggestion>& suggestion) {
    if (!suggestion) return nullptr;
    Json out = Json::object();
    out["key"] = suggestion->key;
    if (!suggestion->params.empty()) {
        Json params = Json::object();
        for (const auto& [name, value] : suggestion->params) params[name] = value;
        out["params"] = std::move(params);
    }
    return out;
}

Json kind_to_value(const KeyErrorKind& kind) {
    Json out = Json::object();
    out["type"] = kind_name(kind);
    // The members are found at compile time: an alternative without a name or suggestion field
    // simply yields no such member. One with a name but no suggestion field gives just "type" and
    // "name". Renaming either field in a KeyErrorKind alternative would still compile but silently
    // drop it from the report.
    std::visit(
        [&](const auto& k) {
            if constexpr (requires { k.name; }) out["name"] = k.name;
            if constexpr (requires { k.suggestion; })
                out["suggestion"] = suggestion_to_value(k.suggestion);
        },
        kind);
    return out;
}

// Each overload writes its own "type" text, which readers use to tell the causes apart, so these
// strings and the member names must stay in step with them.
struct CauseWriter {
    Json operator()(const cause::KeyValidation& c) const {
        Json errors = Json::array();
        for (const auto& finding : c.errors) {
            Json entry = Json::object();
            entry["location"] = finding.location;
            entry["error"] = key_error_to_value(finding.error);
            errors.push_back(std::move(entry));
        }
        return {{"type", "key_validation"}, {"errors", std::move(errors)}};
    }
    Json operator()(const cause::VersionMismatch& c) const {
        return {{"type", "version_mismatch"}, {"got", c.got}, {"current", c.current}};
    }
    Json operator()(const cause::SequencePrefixConflict& c) const {
        return {{"type", "sequence_prefix_conflict"},
                {"layer_id", c.layer_id},
                {"leaf_key", c.leaf_key},
                {"prefix_key", c.prefix_key}};
    }
    Json operator()(const cause::DirectiveSequenceLeaf& c) const {
        return {{"type", "directive_sequence_leaf"}, {"layer_id", c.layer_id}, {"key", c.key}};
    }
    Json operator()(const cause::NestedSugar& c) const {
        Json errors = Json::array();
        // The inner braces hold two pairs that each start with a string, which the JSON library
        // reads as an object, so every error is appended as one {"kind", "key"} entry.
        for (const auto& e : c.errors)
            errors.push_back({{"kind", sugar_error_kind_name(e.kind)}, {"key", e.key}});
        return {{"type", "nested_sugar"}, {"errors", std::move(errors)}};
    }
};

}  // namespace

Json key_error_to_value(const KeyError& error) {
    Json out = Json::object();
    out["input"] = error.input;
    out["kind"] = kind_to_value(error.kind);
    return out;
}

std::optional<ConfigErrorCause> structured_cause(const KeymapLoadError& error) {
    using E = KeymapLoadError;
    // There is no catch-all overload, so a new fault alternative generally stops the build until
    // someone decides here whether it has a cause.
    struct Visitor {
        std::optional<ConfigErrorCause> operator()(const E::UnsupportedVersion& f) const {
            return cause::VersionMismatch{f.got, f.current};
        }
        std::optional<ConfigErrorCause> operator()(const E::KeyValidation& f) const {
            return cause::KeyValidation{f.errors};
        }
        std::optional<ConfigErrorCause> operator()(const E::SequenceConflict& f) const {
            // The initialisation goes by position and all three fields are texts, so a swapped
            // order would compile; the longer sequence's key must come last, as prefix_key.
            return cause::SequencePrefixConflict{f.layer_id, f.leaf_key, f.sequence_key};
        }
        std::optional<ConfigErrorCause> operator()(const E::DirectiveSequenceLeaf& f) const {
            return cause::DirectiveSequenceLeaf{f.layer_id, f.key};
        }
        std::optional<ConfigErrorCause> operator()(const E::NestedSugar& f) const {
            return cause::NestedSugar{f.errors};
        }
        std::optional<ConfigErrorCause> operator()(const E::Read&) const { return std::nullopt; }
        std::optional<ConfigErrorCause> operator()(const E::JsoncParse&) const {
            return std::nullopt;
        }
        std::optional<ConfigErrorCause> operator()(const E::Deserialize&) const {
            return std::nullopt;
        }
        std::optional<ConfigErrorCause> operator()(const E::RefResolution&) const {
            return std::nullopt;
        }
        std::optional<ConfigErrorCause> operator()(const E::UnsupportedBinding&) const {
            return std::nullopt;
        }
        std::optional<ConfigErrorCause> operator()(const E::TooManyBindings&) const {
            return std::nullopt;
        }
        std::optional<ConfigErrorCause> operator()(const E::SequenceLayerAction&) const {
            return std::nullopt;
        }
    };
    return std::visit(Visitor{}, error.fault);
}

std::expected<std::string, velto_lib::Error> config_error_report(const ConfigErrorCause& cause) {
    const Json value = std::visit(CauseWriter{}, cause);
    try {
        // Text is checked for UTF-8 here, not while the value is built, so the dump has to stay
        // inside the try.
        return value.dump();
    } catch (const std::exception& e) {  // nlohmann refuses text that is no UTF-8
        return std::unexpected(velto_lib::Error(e.what()));
    }
}

}  // namespace velto_engine::config
