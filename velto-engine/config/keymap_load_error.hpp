// keymap_load_error.hpp -- why a keymap file did not load: one of twelve faults, each naming the
// file, with the message that logs and alerts show. Plain data; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velto-engine/config/key_name_check.hpp"
#include "velto-engine/config/key_sequence_sugar.hpp"
#include "velto-engine/config/ref_resolver.hpp"

namespace velto_engine::config {

inline constexpr std::string_view CURRENT_KEYMAP_VERSION = "1.0";

struct KeymapLoadError {
    struct Read {
        std::string error;  // the operating system's text
        friend bool operator==(const Read&, const Read&) = default;
    };
    struct JsoncParse {
        std::string message;  // "{reader message} on line {l} column {c}"
        friend bool operator==(const JsoncParse&, const JsoncParse&) = default;
    };
    struct Deserialize {
        std::string error;  // the reader's text, without a position
        friend bool operator==(const Deserialize&, const Deserialize&) = default;
    };
    struct RefResolution {
        RefError reason;
        friend bool operator==(const RefResolution&, const RefResolution&) = default;
    };
    struct UnsupportedVersion {
        std::string got;
        std::string current;
        friend bool operator==(const UnsupportedVersion&, const UnsupportedVersion&) = default;
    };
    struct KeyValidation {
        std::string joined;  // one line per finding: two blanks, "[label]", a blank, the text
        std::vector<LocatedKeyError> errors;
        friend bool operator==(const KeyValidation&, const KeyValidation&) = default;
    };
    struct UnsupportedBinding {
        std::string binding_type;
        std::string location;  // "layer:{} key:{}"
        friend bool operator==(const UnsupportedBinding&, const UnsupportedBinding&) = default;
    };
    struct SequenceConflict {
        std::string layer_id;
        std::string leaf_key;
        std::string sequence_key;
        friend bool operator==(const SequenceConflict&, const SequenceConflict&) = default;
    };
    struct DirectiveSequenceLeaf {
        std::string layer_id;
        std::string key;
        friend bool operator==(const DirectiveSequenceLeaf&,
                               const DirectiveSequenceLeaf&) = default;
    };
    struct NestedSugar {
        std::vector<SugarError> errors;
        friend bool operator==(const NestedSugar&, const NestedSugar&) = default;
    };
    // Custom modifiers sharing an alias would build more bindings than any keymap holds.
    struct TooManyBindings {
        std::string layer_id;
        std::string key;
        std::size_t limit = 0;
        friend bool operator==(const TooManyBindings&, const TooManyBindings&) = default;
    };

    // A layer action inside an action_sequence: the engine changes layers only for a key whose
    // own action is one, and the dispatcher that runs a sequence holds no layers.
    struct SequenceLayerAction {
        std::string action;    // "layer_push", "layer_pop", "layer_toggle" or "layer_swap"
        std::string location;  // "layer:{} key:{}" or "custom_modifier:{}"
        friend bool operator==(const SequenceLayerAction&, const SequenceLayerAction&) = default;
    };

    // Alternatives in declared order (the variant index is the fault's number).
    using Fault =
        std::variant<Read, JsoncParse, Deserialize, RefResolution, UnsupportedVersion,
                     KeyValidation, UnsupportedBinding, SequenceConflict, DirectiveSequenceLeaf,
                     NestedSugar, TooManyBindings, SequenceLayerAction>;

    std::filesystem::path path;
    Fault fault;

    // The display text, e.g. "JSONC parse error in {path}: {message}". Plain text holding values
    // from the file as written: a page must show it as text, never as markup.
    [[nodiscard]] std::string message() const;

    friend bool operator==(const KeymapLoadError&, const KeymapLoadError&) = default;
};

// A path as the messages show it (UTF-8).
[[nodiscard]] std::string display_path(const std::filesystem::path& path);

}  // namespace velto_engine::config

template <>
struct fmt::formatter<velto_engine::config::KeymapLoadError> : fmt::formatter<std::string_view> {
    auto format(const velto_engine::config::KeymapLoadError& e, format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.message(), ctx);
    }
};
