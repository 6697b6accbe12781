#include "velto-engine/config/ref_resolver.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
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

// "/vars/{name}" with the name escaped as a pointer token.
std::string variable_pointer(std::string_view name) {
    std::string pointer = "/vars/";
    for (const char c : name) {
        if (c == '~') {
            pointer += "~0";
        } else if (c == '/') {
            pointer += "~1";
        } else {
            pointer.push_back(c);
        }
    }
    return pointer;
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

// The value `pointer` names in `document`, or null; `find_member(object, name)` looks a member up.
template <typename FindMember>
const Json* walk_pointer(const Json& document, std::string_view pointer, FindMember&& find_member) {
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
            node = find_member(*node, token);
            if (node == nullptr) return nullptr;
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

bool skipped(std::span<const std::string_view> skip_keys, std::string_view key) {
    return std::find(skip_keys.begin(), skip_keys.end(), key) != skip_keys.end();
}

// The pointer a reference holds, without its leading "#".
std::expected<std::string, RefError> pointer_of(const Json& reference) {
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
    return std::string(pointer);
}

// The resolution itself. Chains of references are followed with a stack of frames of our own, not
// with the call stack, since a keymap may chain thousands of them; each frame is one target being
// resolved. Resolved targets are kept by pointer, so a target referred to from many places, or at
// every step of a chain, is resolved once.
class Resolver {
  public:
    Resolver(const Json& document, RefBudget& budget, RefVisiting& visiting)
        : document_(document), budget_(budget), visiting_(visiting) {}

    // Resolves the references inside `value`, which sits `depth` containers deep in the result.
    // The top-level references are replaced only at the end, so that a `value` inside the
    // document is looked up as it was. `subject` names what is resolved in limit errors; empty
    // for each top-level reference's own pointer.
    std::expected<void, RefError> resolve(Json& value, std::size_t depth,
                                          std::span<const std::string_view> skip_keys,
                                          std::string_view subject) {
        frames_.clear();
        deferred_.clear();
        base_depth_ = depth;
        subject_ = subject;
        auto& top = *frames_.emplace_back(std::make_unique<Frame>());
        top.root = &value;
        scan(top, skip_keys);
        while (true) {
            Frame& frame = *frames_.back();
            if (frame.next == frame.slots.size()) {
                if (frames_.size() == 1) break;
                if (auto r = finish(); !r) return r;
                continue;
            }
            if (frames_.size() == 1) top_pointer_.clear();
            auto pointer = pointer_of(*frame.slots[frame.next].node);
            if (!pointer) return std::unexpected(std::move(pointer.error()));
            if (frames_.size() == 1) top_pointer_ = *pointer;
            if (const auto it = resolved_.find(*pointer); it != resolved_.end()) {
                if (auto r = place(it->second); !r) return r;
                continue;
            }
            if (visiting_.contains(*pointer))
                return std::unexpected(RefError{RefError::Kind::Circular, std::move(*pointer)});
            const Json* target = find(*pointer);
            if (target == nullptr)
                return std::unexpected(
                    RefError{RefError::Kind::TargetNotFound, std::move(*pointer)});
            visiting_.insert(*pointer);
            auto& next = *frames_.emplace_back(std::make_unique<Frame>());
            next.pointer = std::move(*pointer);
            next.owned = *target;  // nested at most as deep as the parser allows
            next.root = &next.owned;
            scan(next, {});
            if (!budget_.charge(next.weight)) return limit_error(RefError::Kind::TooLarge);
        }
        for (auto& [node, copy] : deferred_) *node = std::move(copy);
        deferred_.clear();
        frames_.clear();
        return {};
    }

  private:
    struct Resolved {
        Json value;
        std::size_t height = 0;  // containers on the deepest path, the value itself included
        std::size_t weight = 0;  // see RefBudget
    };
    struct Slot {
        Json* node;         // a reference
        std::size_t depth;  // containers around it, within its frame
    };
    struct Frame {
        std::string pointer;  // empty for the value given to resolve()
        Json owned;           // a copy of the target
        Json* root = nullptr;
        std::vector<Slot> slots;  // in document order
        std::size_t next = 0;     // the slot being resolved
        std::size_t height = 0;
        std::size_t weight = 0;
    };

    // Pre-order walk in member order: the references found become slots, everything else is
    // measured.
    void scan(Frame& frame, std::span<const std::string_view> skip_keys) {
        walk_.clear();
        walk_.push_back({frame.root, 0});
        while (!walk_.empty()) {
            const auto [node, depth] = walk_.back();
            walk_.pop_back();
            if (is_reference(*node)) {
                frame.slots.push_back({node, depth});
                continue;
            }
            ++frame.weight;
            if (node->is_string()) {
                frame.weight += node->get_ref<const std::string&>().size();
            } else if (node->is_array()) {
                frame.height = std::max(frame.height, depth + 1);
                auto& items = node->get_ref<Json::array_t&>();
                for (std::size_t i = items.size(); i-- > 0;)
                    walk_.push_back({&items[i], depth + 1});
            } else if (node->is_object()) {
                frame.height = std::max(frame.height, depth + 1);
                auto& members =
                    static_cast<Json::object_t::Container&>(node->get_ref<Json::object_t&>());
                for (std::size_t i = members.size(); i-- > 0;) {
                    if (node == frame.root && skipped(skip_keys, members[i].first)) continue;
                    frame.weight += members[i].first.size();
                    walk_.push_back({&members[i].second, depth + 1});
                }
            }
        }
    }

    // The innermost frame is resolved: keep it and put it into the frame that asked for it.
    std::expected<void, RefError> finish() {
        Frame& done = *frames_.back();
        if (done.height > budget_.max_depth()) return limit_error(RefError::Kind::TooDeep);
        visiting_.erase(done.pointer);
        auto [it, fresh] = resolved_.try_emplace(
            std::move(done.pointer), Resolved{std::move(done.owned), done.height, done.weight});
        frames_.pop_back();
        return place(it->second);
    }

    // Puts a copy of `resolved` into the current slot of the innermost frame.
    std::expected<void, RefError> place(const Resolved& resolved) {
        Frame& frame = *frames_.back();
        const Slot slot = frame.slots[frame.next++];
        const std::size_t height = slot.depth + resolved.height;
        const bool top = frames_.size() == 1;
        if ((top ? base_depth_ + height : height) > budget_.max_depth())
            return limit_error(RefError::Kind::TooDeep);
        if (!budget_.charge(resolved.weight)) return limit_error(RefError::Kind::TooLarge);
        frame.height = std::max(frame.height, height);
        frame.weight += resolved.weight;
        if (top) {
            deferred_.emplace_back(slot.node, resolved.value);
        } else {
            *slot.node = resolved.value;
        }
        return {};
    }

    // find_pointer, with the members of large objects found through an index made on first use:
    // an ordered object searches its members one by one, and "vars" may hold thousands.
    const Json* find(std::string_view pointer) {
        return walk_pointer(document_, pointer,
                            [this](const Json& object, const std::string& name) {
                                constexpr std::size_t INDEXED_FROM = 16;
                                if (object.size() < INDEXED_FROM) {
                                    const auto it = object.find(name);
                                    return it == object.end() ? nullptr : &*it;
                                }
                                auto [index, fresh] = indexes_.try_emplace(&object);
                                if (fresh) {
                                    for (const auto& [key, member] : object.items())
                                        index->second.emplace(key, &member);
                                }
                                const auto it = index->second.find(name);
                                return it == index->second.end() ? nullptr : it->second;
                            });
    }

    std::unexpected<RefError> limit_error(RefError::Kind kind) const {
        const std::size_t limit =
            kind == RefError::Kind::TooDeep ? budget_.max_depth() : budget_.max_bytes();
        return std::unexpected(
            RefError{kind, std::string(subject_.empty() ? top_pointer_ : subject_), limit});
    }

    const Json& document_;
    RefBudget& budget_;
    RefVisiting& visiting_;
    std::unordered_map<std::string, Resolved> resolved_;
    std::unordered_map<const Json*, std::unordered_map<std::string_view, const Json*>> indexes_;
    std::vector<std::unique_ptr<Frame>> frames_;  // boxed: slots point into their values
    std::vector<std::pair<Json*, Json>> deferred_;
    std::vector<std::pair<Json*, std::size_t>> walk_;
    std::size_t base_depth_ = 0;
    std::string_view subject_;
    std::string top_pointer_;
};

}  // namespace

std::string RefError::message() const {
    switch (kind) {
        case Kind::TargetNotFound:
            return fmt::format("$ref not found: {}", detail);
        case Kind::Circular:
            return fmt::format("circular $ref: {}", detail);
        case Kind::Invalid:
            return fmt::format("invalid $ref: {}", detail);
        case Kind::TooDeep:
            return fmt::format("$ref nests too deep: {} (more than {} levels)", detail, limit);
        case Kind::TooLarge:
            return fmt::format("$ref expands too far: {} (more than {} bytes)", detail, limit);
    }
    return detail;
}

RefBudget::RefBudget(std::size_t file_bytes, std::size_t max_depth)
    : max_depth_(max_depth),
      max_bytes_(std::max(
          MIN_BYTES, file_bytes > SIZE_MAX / FILE_FACTOR ? SIZE_MAX : file_bytes * FILE_FACTOR)) {}

bool RefBudget::charge(std::size_t bytes) noexcept {
    if (bytes > max_bytes_ - used_) return false;
    used_ += bytes;
    return true;
}

bool is_reference(const Json& value) noexcept {
    return value.is_object() && value.size() == 1 && value.begin().key() == "$ref";
}

const Json* find_pointer(const Json& document, std::string_view pointer) {
    return walk_pointer(document, pointer, [](const Json& object, const std::string& name) {
        const auto it = object.find(name);
        return it == object.end() ? nullptr : &*it;
    });
}

std::expected<void, RefError> resolve_refs(Json& value, const Json& document, RefVisiting& visiting,
                                           std::span<const std::string_view> skip_keys,
                                           RefBudget& budget) {
    Resolver resolver(document, budget, visiting);
    return resolver.resolve(value, 0, skip_keys, {});
}

std::expected<void, RefError> resolve_refs(Json& value, const Json& document, RefVisiting& visiting,
                                           std::span<const std::string_view> skip_keys) {
    RefBudget budget;
    return resolve_refs(value, document, visiting, skip_keys, budget);
}

bool contains_reference(const Json& value) {
    std::vector<const Json*> stack{&value};
    while (!stack.empty()) {
        const Json* node = stack.back();
        stack.pop_back();
        if (is_reference(*node)) return true;
        if (node->is_structured()) {
            for (const auto& element : *node) stack.push_back(&element);
        }
    }
    return false;
}

std::expected<void, RefError> resolve_vars_refs(Json& document, RefBudget& budget) {
    if (!document.is_object()) return {};
    const auto vars_it = document.find("vars");
    if (vars_it == document.end() || !vars_it->is_object()) return {};
    Json& vars = *vars_it;
    const std::size_t names = vars.size();
    constexpr std::size_t VARIABLE_DEPTH = 2;  // inside the root and "vars"
    std::vector<std::pair<Json*, Json>> resolved;
    for (std::size_t pass = 0; pass <= names; ++pass) {
        // Every variable of a pass is looked up in the document as the pass began, so the
        // results wait until the pass is over instead of resolving against a copy. A variable
        // changes exactly when it still holds a reference, so a pass without one is the last.
        resolved.clear();
        RefVisiting visiting;
        Resolver resolver(document, budget, visiting);
        for (auto& [name, value] : vars.items()) {
            if (!contains_reference(value)) continue;
            Json copy = value;
            const std::string subject = variable_pointer(name);
            if (auto r = resolver.resolve(copy, VARIABLE_DEPTH, {}, subject); !r) return r;
            resolved.emplace_back(&value, std::move(copy));
        }
        if (resolved.empty()) break;
        for (auto& [value, copy] : resolved) *value = std::move(copy);
    }
    return {};
}

std::expected<void, RefError> resolve_document_refs(Json& document, RefBudget& budget) {
    static constexpr std::string_view SKIP[] = {"vars"};
    // Looked up in the document as it stands before any reference is replaced; the resolver puts
    // the values in place only after the walk, which spares a copy of the whole document.
    RefVisiting visiting;
    Resolver resolver(document, budget, visiting);
    return resolver.resolve(document, 0, SKIP, {});
}

}  // namespace velto_engine::config
