/*
 * Builds the display text of a load error by visiting its fault with one format per kind, after
 * turning the path into UTF-8. The texts are made on demand from the stored fields, so nothing is
 * cached and the error itself stays comparable data.
 */
#include "velto-engine/config/keymap_load_error.hpp"

#include <fmt/format.h>

namespace velto_engine::config {
namespace {

// Needs one overload for each alternative of Fault: std::visit doesn't compile if one is missing,
// so a new fault can't go without a message. They must all return the same type.
struct Message {
    // A reference, so the string has to outlive the visitor; message() keeps it in a local for
    // that.
    const std::string& path;

    std::string operator()(const KeymapLoadError::Read& f) const {
        return fmt::format("failed to read keymap file {}: {}", path, f.error);
    }
    std::string operator()(const KeymapLoadError::JsoncParse& f) const {
        return fmt::format("JSONC parse error in {}: {}", path, f.message);
    }
    std::string operator()(const KeymapLoadError::Deserialize& f) const {
        return fmt::format("config deserialization error in {}: {}", path, f.error);
    }
    std::string operator()(const KeymapLoadError::RefResolution& f) const {
        return fmt::format("$ref resolution error in {}: {}", path, f.reason.message());
    }
    std::string operator()(const KeymapLoadError::UnsupportedVersion& f) const {
        return fmt::format("unsupported schema version in {}: got \"{}\", current is \"{}\"", path,
                           f.got, f.current);
    }
    // The findings start on a line of their own, which makes this message span several lines.
    std::string operator()(const KeymapLoadError::KeyValidation& f) const {
        return fmt::format("key validation errors in {}:\n{}", path, f.joined);
    }
    std::string operator()(const KeymapLoadError::UnsupportedBinding& f) const {
        return fmt::format("unsupported binding type in {}: {} at {}", path, f.binding_type,
                           f.location);
    }
    std::string operator()(const KeymapLoadError::SequenceConflict& f) const {
        return fmt::format(
            "key sequence conflict in {}: in layer '{}', key '{}' is both a binding and a prefix "
            "of sequence '{}' — a key may be a leaf OR a sequence prefix, not both",
            path, f.layer_id, f.leaf_key, f.sequence_key);
    }
    std::string operator()(const KeymapLoadError::DirectiveSequenceLeaf& f) const {
        return fmt::format(
            "invalid key sequence in {}: in layer '{}', key '{}' — a directive "
            "(continue/block/pass_to_os) cannot terminate a multi-key sequence",
            path, f.layer_id, f.key);
    }
    // Shows only the number of findings, e.g. "2 block(s) rejected"; their paths and kinds have to
    // be read from the errors field.
    std::string operator()(const KeymapLoadError::NestedSugar& f) const {
        return fmt::format("nested key-sequence sugar errors in {}: {} block(s) rejected", path,
                           f.errors.size());
    }
    std::string operator()(const KeymapLoadError::SequenceLayerAction& f) const {
        return fmt::format(
            "unsupported action in an action_sequence in {}: {} at {} — a sequence cannot change "
            "layers; bind the layer action to a key of its own",
            path, f.action, f.location);
    }
    std::string operator()(const KeymapLoadError::TooManyBindings& f) const {
        return fmt::format(
            "too many bindings in {}: in layer '{}', key '{}' takes the keymap past {} bindings",
            path, f.layer_id, f.key, f.limit);
    }
};

}  // namespace

// In C++20 u8string() yields char8_t text, which doesn't convert to std::string, hence the copy by
// units. Using path.string() instead would give the native narrow encoding, which on Windows need
// not be UTF-8.
std::string display_path(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string KeymapLoadError::message() const {
    const std::string shown = display_path(path);
    return std::visit(Message{shown}, fault);
}

}  // namespace velto_engine::config
