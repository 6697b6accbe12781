#include "velto-engine/config/ref_resolver.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace velto_engine::config {
namespace {

using velto_lib::json::Json;

// RFC 6901: "~1" is "/", "~0" is "~"; any other "~" makes the token invalid.
bool unescape_token(std::string_view token, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < token.size(); ++i) {
        if (token[i] != '~') {
            out.push_back(token[i]);
            continue;
        }
        if (i + 1 >= token.size()) return false;
        const char next = token[++i];
        if (next == '0') {
            out.push_back('~');
        } else if (next == '1') {
            out.push_back('/');
        } else {
            return false;
        }
    }
    return true;
}

// "0", or decimal digits without a leading zero.
bool parse_index(std::string_view token, std::size_t& index) {
    if (token.empty() || (token.size() > 1 && token.front() == '0')) return false;
    index = 0;
    for (const char c : token) {
        if (c < '0' || c > '9') return false;
        const std::size_t digit = static_cast<std::size_t>(c - '0');
        if (index > (SIZE_MAX - digit) / 10) return false;
        index = index * 10 + digit;
    }
    return true;
}

// The resolved copy of the target of `reference` (an object whose only member is "$ref").
std::expected<Json, RefError> resolved_target(const Json& reference, const Json& document,
                                              RefVisiting& visiting) {
    const Json& target_text = reference.front();
    if (!target_text.is_string()) {
        return std::unexpected(
            RefError{RefError::Kind::Invalid,
                     fmt::format("$ref value must be a string, got: {}", target_text.dump())});
    }
    const auto& written = target_text.get_ref<const std::string&>();
    std::string_view pointer = written;
    if (!pointer.empty() && pointer.front() == '#') pointer.remove_prefix(1);
    if (pointer.empty() || pointer.front() != '/') {
        return std::unexpected(
            RefError{RefError::Kind::Invalid,
                     fmt::format("$ref pointer must start with '/', got: {}", written)});
    }
    std::string key(pointer);
    if (visiting.contains(key)) return std::unexpected(RefError{RefError::Kind::Circular, key});
    const Json* target = find_pointer(document, pointer);
    if (target == nullptr)
        return std::unexpected(RefError{RefError::Kind::TargetNotFound, std::move(key)});
    visiting.insert(key);
    Json copy = *target;
    if (auto r = resolve_refs(copy, document, visiting); !r) return std::unexpected(r.error());
    visiting.erase(key);
    return copy;
}

bool skipped(std::span<const std::string_view> skip_keys, std::string_view key) {
    return std::find(skip_keys.begin(), skip_keys.end(), key) != skip_keys.end();
}

// Resolves the references under `node` without changing anything: each reference node is paired
// with its resolved value, in walk order.
std::expected<void, RefError> collect_refs(const Json& node, const Json& document,
                                           std::span<const std::string_view> skip_keys,
                                           std::vector<std::pair<const Json*, Json>>& found) {
    if (node.is_array()) {
        for (const Json& element : node) {
            if (auto r = collect_refs(element, document, {}, found); !r) return r;
        }
        return {};
    }
    if (is_reference(node)) {
        RefVisiting visiting;
        auto value = resolved_target(node, document, visiting);
        if (!value) return std::unexpected(std::move(value.error()));
        found.emplace_back(&node, std::move(*value));
        return {};
    }
    if (node.is_object()) {
        for (const auto& [key, member] : node.items()) {
            if (skipped(skip_keys, key)) continue;
            if (auto r = collect_refs(member, document, {}, found); !r) return r;
        }
    }
    return {};
}

}  // namespace

std::string RefError::message() const {
    switch (kind) {
        case Kind::TargetNotFound:
            return fmt::format("$ref not found: {}", detail);
        case Kind::Circular:
            return fmt::format("circular $ref: {}", detail);
        case Kind::Invalid:
            return fmt::format("invalid $ref: {}", detail);
    }
    return detail;
}

bool is_reference(const Json& value) noexcept {
    return value.is_object() && value.size() == 1 && value.begin().key() == "$ref";
}

const Json* find_pointer(const Json& document, std::string_view pointer) {
    const Json* node = &document;
    std::string token;
    while (!pointer.empty()) {
        // Every token is preceded by "/".
        if (pointer.front() != '/') return nullptr;
        pointer.remove_prefix(1);
        const auto end = std::min(pointer.find('/'), pointer.size());
        if (!unescape_token(pointer.substr(0, end), token)) return nullptr;
        pointer.remove_prefix(end);
        if (node->is_object()) {
            const auto it = node->find(token);
            if (it == node->end()) return nullptr;
            node = &*it;
        } else if (node->is_array()) {
            std::size_t index = 0;
            if (!parse_index(token, index) || index >= node->size()) return nullptr;
            node = &(*node)[index];
        } else {
            return nullptr;
        }
    }
    return node;
}

std::expected<void, RefError> resolve_refs(Json& value, const Json& document, RefVisiting& visiting,
                                           std::span<const std::string_view> skip_keys) {
    if (value.is_array()) {
        for (Json& element : value) {
            if (auto r = resolve_refs(element, document, visiting); !r) return r;
        }
        return {};
    }
    if (is_reference(value)) {
        auto target = resolved_target(value, document, visiting);
        if (!target) return std::unexpected(std::move(target.error()));
        value = std::move(*target);
        return {};
    }
    if (value.is_object()) {
        for (auto& [key, member] : value.items()) {
            if (skipped(skip_keys, key)) continue;
            if (auto r = resolve_refs(member, document, visiting); !r) return r;
        }
    }
    return {};
}

bool contains_reference(const Json& value) {
    if (is_reference(value)) return true;
    if (value.is_structured()) {
        for (const auto& element : value) {
            if (contains_reference(element)) return true;
        }
    }
    return false;
}

std::expected<void, RefError> resolve_vars_refs(Json& document) {
    if (!document.is_object()) return {};
    const auto vars_it = document.find("vars");
    if (vars_it == document.end() || !vars_it->is_object()) return {};
    Json& vars = *vars_it;
    const std::size_t names = vars.size();
    std::vector<std::pair<Json*, Json>> resolved;
    for (std::size_t pass = 0; pass <= names; ++pass) {
        // Every variable of a pass is looked up in the document as the pass began, so the
        // results wait until the pass is over instead of resolving against a copy. A variable
        // changes exactly when it still holds a reference, so a pass without one is the last.
        resolved.clear();
        for (auto& [name, value] : vars.items()) {
            if (!contains_reference(value)) continue;
            Json copy = value;
            RefVisiting visiting;
            if (auto r = resolve_refs(copy, document, visiting); !r) return r;
            resolved.emplace_back(&value, std::move(copy));
        }
        if (resolved.empty()) break;
        for (auto& [value, copy] : resolved) *value = std::move(copy);
    }
    return {};
}

std::expected<void, RefError> resolve_document_refs(Json& document) {
    static constexpr std::string_view SKIP[] = {"vars"};
    // Looked up in the document as it stands before any reference is replaced; the values are
    // put in place only after the walk, which spares a copy of the whole document.
    std::vector<std::pair<const Json*, Json>> found;
    if (auto r = collect_refs(document, document, SKIP, found); !r) return r;
    for (auto& [node, value] : found) *const_cast<Json*>(node) = std::move(value);
    return {};
}

}  // namespace velto_engine::config
