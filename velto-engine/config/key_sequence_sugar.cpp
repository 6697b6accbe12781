/*
 * Turns the ">" shorthand in each layer's bindings into flat, blank-separated key sequences,
 * working in place on the parsed JSON. There are two passes with a fixed order:
 * find_ref_supplied_blocks looks for blocks that are nothing but a reference and must see the
 * document while references still stand in it, and expand_key_sequence_sugar does the flattening
 * later. Flattening walks nested blocks with an explicit stack and collects the results in
 * FlatBindings, which keeps order and settles duplicates. Findings are gathered rather than ending
 * the walk, so one run reports the faults of all layers.
 */
#include "velto-engine/config/key_sequence_sugar.hpp"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <unordered_map>
#include <utility>

#include "velto-engine/config/ref_resolver.hpp"
#include "velto-lib/layer_schema/key_syntax_parser.hpp"

namespace velto_engine::config {
namespace {

using velto_lib::json::Json;

bool ends_with_marker(std::string_view key) {
    return !key.empty() && key.back() == '>';
}

// Cuts one marker only: "c>" gives "c", but "c>>" gives "c>", which is why flatten tests the
// marker's position before it calls this.
std::string_view without_marker(std::string_view key) {
    return ends_with_marker(key) ? key.substr(0, key.size() - 1) : key;
}

// Calls `each(bindings)` for every layer object whose "bindings" is an object.
template <typename Document, typename F>
void for_each_layer_bindings(Document& document, F&& each) {
    // A document, layer list, layer or bindings value of another shape is skipped without a
    // finding, so callers learn nothing about malformed input from this walk.
    if (!document.is_object()) return;
    const auto layers = document.find("layers");
    if (layers == document.end() || !layers->is_array()) return;
    for (auto& layer : *layers) {
        if (!layer.is_object()) continue;
        const auto bindings = layer.find("bindings");
        if (bindings == layer.end() || !bindings->is_object()) continue;
        each(*bindings);
    }
}

void find_ref_blocks(const Json& object, const std::string& prefix,
                     std::vector<SugarError>& found) {
    for (const auto& [key, value] : object.items()) {
        // Only marked keys open a block, so a reference standing as the value of an ordinary key
        // is left alone here.
        if (!ends_with_marker(key) || !value.is_object()) continue;
        const std::string path = join_key_path(prefix, key);
        if (is_reference(value)) {
            found.push_back({path, SugarErrorKind::ref_supplied_structure});
            continue;
        }
        // The normalised key is a temporary that without_marker only views; it lives until the
        // whole call ends, and join_key_path has copied the text by then. Storing the view in a
        // variable first would leave it dangling.
        find_ref_blocks(value, join_key_path(prefix, without_marker(normalize_sequence_key(key))),
                        found);
    }
}

// The rebuilt bindings of one layer: a later key replaces an earlier one's value and keeps its
// position. Kept beside an index because the JSON object's own lookup is linear; a deque, so that
// the index's views of the keys stay valid as entries are added.
class FlatBindings {
  public:
    // With "a b" inserted as 1, then "c" as 2, then "a b" as 3, the entries are "a b": 3 and "c":
    // 2.
    void insert(std::string key, Json value) {
        if (const auto it = index_.find(key); it != index_.end()) {
            entries_[it->second].second = std::move(value);
            return;
        }
        auto& entry = entries_.emplace_back(std::move(key), std::move(value));
        // The index must view the stored key, as the parameter has been moved from by now.
        index_.emplace(entry.first, entries_.size() - 1);
    }

    // Moves the keys and values out, so the object is spent afterwards: the index still views the
    // emptied strings. Call it once, last.
    Json take() {
        Json object = Json::object();
        auto& members = object.get_ref<Json::object_t&>();
        // Keys are unique here, so the members go in without the object's linear duplicate check.
        auto& storage = static_cast<Json::object_t::Container&>(members);
        storage.reserve(entries_.size());
        for (auto& [key, value] : entries_) storage.emplace_back(std::move(key), std::move(value));
        return object;
    }

  private:
    std::deque<std::pair<std::string, Json>> entries_;
    std::unordered_map<std::string_view, std::size_t> index_;
};

// A member waiting on the stack: the prefix is already normalised and free of markers, while the
// key is still as written, so that findings can quote it.
struct Entry {
    std::string prefix;
    std::string key;
    Json value;
};

// One layer's bindings flattened (their values are moved out), or its findings.
std::expected<Json, std::vector<SugarError>> flatten(Json& bindings) {
    std::vector<SugarError> findings;
    FlatBindings flat;
    std::vector<Entry> stack;
    // Moves the values out of the object and copies the keys, so the object passed in keeps its
    // members' names but not their contents.
    const auto push_members = [&stack](Json& object, const std::string& prefix) {
        // Reversed, so that they come off the stack in member order.
        auto& members = object.get_ref<Json::object_t&>();
        for (auto it = members.rbegin(); it != members.rend(); ++it)
            stack.push_back(Entry{prefix, it->first, std::move(it->second)});
    };
    push_members(bindings, {});
    // Depth first, so a block's members land where the block stood: {"m>": {"j": A, "c>": {"1":
    // B}}, "x": C} comes out as "m j", "m c 1", "x".
    while (!stack.empty()) {
        // Taken off the stack before anything is pushed, since a push may reallocate the stack and
        // would invalidate a reference to its top.
        Entry entry = std::move(stack.back());
        stack.pop_back();
        const std::string_view key = entry.key;
        const auto path = [&] { return join_key_path(entry.prefix, entry.key); };
        // Passes keys without a marker (find gives npos) and keys with it last; "a>b" and "a>>"
        // both fail, as 1 < 2. For an empty key the subtraction wraps round to the value of npos,
        // so the test is false and the empty stem is caught below.
        if (key.find('>') < key.size() - 1) {
            findings.push_back({path(), SugarErrorKind::bad_marker_position});
            continue;
        }
        const std::string stem = normalize_sequence_key(without_marker(key));
        if (stem.empty()) {
            // A nested key with nothing left, such as ">" or a blank, is reported under its
            // parent's path; at the top level the raw key is all there is to show.
            findings.push_back(
                {entry.prefix.empty() ? path() : entry.prefix, SugarErrorKind::empty_child_key});
            continue;
        }
        std::string new_key = join_key_path(entry.prefix, stem);
        // An unmarked key ends the sequence, even when its value is an object: that object is the
        // binding itself and isn't opened.
        if (!ends_with_marker(key)) {
            flat.insert(std::move(new_key), std::move(entry.value));
            continue;
        }
        if (!entry.value.is_object()) {
            findings.push_back({path(), SugarErrorKind::non_map_continuation_value});
        } else if (entry.value.empty()) {
            findings.push_back({path(), SugarErrorKind::empty_continuation_map});
        } else {
            // The block adds no binding of its own; its members carry the sequence so far as their
            // prefix.
            push_members(entry.value, new_key);
        }
    }
    // The values have been moved out of the source by now, so a failure can't hand the bindings
    // back.
    if (!findings.empty()) return std::unexpected(std::move(findings));
    return flat.take();
}

}  // namespace

// There is no default label, so compilers that check enum switches can point out a missing kind; a
// value outside the enumerators gets the empty view.
std::string_view sugar_error_kind_name(SugarErrorKind kind) noexcept {
    switch (kind) {
        case SugarErrorKind::ref_supplied_structure:
            return "ref_supplied_structure";
        case SugarErrorKind::empty_continuation_map:
            return "empty_continuation_map";
        case SugarErrorKind::non_map_continuation_value:
            return "non_map_continuation_value";
        case SugarErrorKind::bad_marker_position:
            return "bad_marker_position";
        case SugarErrorKind::empty_child_key:
            return "empty_child_key";
    }
    return {};
}

// Bytes from 0x80 up may belong to Unicode white space, so such a key takes the slow path even if
// nothing in it changes. Tabs and line breaks do too, as do leading, trailing and doubled blanks:
// "m   c" becomes "m c".
std::string normalize_sequence_key(std::string_view key) {
    // Most keys are plain ASCII already in normal form; only they skip the word split.
    const bool plain = !key.empty() && key.front() != ' ' && key.back() != ' ' &&
                       std::none_of(key.begin(), key.end(),
                                    [](char c) {
                                        const auto u = static_cast<unsigned char>(c);
                                        return u >= 0x80 || (u >= 0x09 && u <= 0x0d);
                                    }) &&
                       key.find("  ") == std::string_view::npos;
    if (plain) return std::string(key);
    std::string out;
    out.reserve(key.size());
    for (const auto word : velto_lib::layer_schema::split_whitespace_words(key)) {
        if (!out.empty()) out.push_back(' ');
        out.append(word);
    }
    return out;
}

// An empty key would leave a trailing blank after the prefix; flatten refuses empty stems before
// joining, so its sequences never hold one.
std::string join_key_path(std::string_view prefix, std::string_view key) {
    std::string out;
    if (prefix.empty()) {
        out = key;
        return out;
    }
    out.reserve(prefix.size() + 1 + key.size());
    out.append(prefix).append(" ").append(key);
    return out;
}

std::vector<SugarError> find_ref_supplied_blocks(const Json& document) {
    std::vector<SugarError> found;
    for_each_layer_bindings(document,
                            [&](const Json& bindings) { find_ref_blocks(bindings, {}, found); });
    return found;
}

std::expected<void, std::vector<SugarError>> expand_key_sequence_sugar(Json& document) {
    std::vector<SugarError> findings;
    for_each_layer_bindings(document, [&](Json& bindings) {
        auto flat = flatten(bindings);
        if (!flat) {
            // A failing layer doesn't stop the walk. Layers that flattened have already been
            // replaced in the document, which is therefore half converted when an error is
            // returned.
            findings.insert(findings.end(), flat.error().begin(), flat.error().end());
            return;
        }
        bindings = std::move(*flat);
    });
    if (!findings.empty()) return std::unexpected(std::move(findings));
    return {};
}

}  // namespace velto_engine::config
