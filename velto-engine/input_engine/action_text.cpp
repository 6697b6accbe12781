/*
 * Builds display texts for actions and shortens them to a limit counted in code points, not bytes.
 * An action is first converted to its JSON value, from which the description is read; a sequence
 * joins the descriptions of its steps instead, and those come from the same function recursively.
 * Labels build on these descriptions and drop middle steps when the whole doesn't fit.
 */
#include "velto-engine/input_engine/action_text.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "velto-lib/layer_schema/config_writer.hpp"
#include "velto-lib/utils/utf8.hpp"
#include "velto-lib/utils/white_space.hpp"

namespace velto_engine::input_engine {
namespace {

using velto_lib::json::Json;
using velto_lib::layer_schema::ActionTagged;

// Three characters but five bytes in UTF-8, which is why lengths below are measured with
// utf8_count and not size().
constexpr std::string_view ARROW = " → ";

// Byte length of the first `count` characters; an ill-formed byte counts as one character.
std::size_t prefix_bytes(std::string_view text, std::size_t count) {
    std::size_t offset = 0;
    for (std::size_t n = 0; n < count && offset < text.size(); ++n) {
        const auto c = velto_lib::utils::utf8_decode(text, offset);
        offset += c ? c->length : 1;
    }
    return offset;
}

// Walks forward because UTF-8 is decoded from the front, and remembers the end of the last
// character that isn't white space. An ill-formed byte counts as text and is kept.
std::string_view trim_end(std::string_view text) {
    std::size_t keep = 0;
    for (std::size_t offset = 0; offset < text.size();) {
        const auto c = velto_lib::utils::utf8_decode(text, offset);
        const std::size_t length = c ? c->length : 1;
        if (!c || !velto_lib::utils::is_unicode_white_space(c->code_point)) keep = offset + length;
        offset += length;
    }
    return text.substr(0, keep);
}

bool is_blank(std::string_view text) {
    return velto_lib::utils::trim_unicode_white_space(text).empty();
}

// A member value as a description shows it: strings without quotes, null as nothing.
std::string value_text(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return {};
    return value.dump();
}

std::string join(std::span<const std::string> parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

// The non-blank descriptions of a sequence's steps.
std::vector<std::string> step_descriptions(const ActionTagged::ActionSequence& sequence) {
    std::vector<std::string> out;
    for (const ActionTagged& sub : sequence.actions) {
        // Recurses through describe_action, so a nested sequence appears as its own steps joined
        // by the same arrow.
        std::string d = describe_action(sub);
        if (!is_blank(d)) out.push_back(std::move(d));
    }
    return out;
}

}  // namespace

std::string describe_action(const ActionTagged& action) {
    // The kind name is the fallback wherever there is nothing better to show, including when the
    // conversion to JSON fails.
    const std::string kind{velto_lib::layer_schema::action_kind_name(action.kind())};
    if (const auto* sequence = std::get_if<ActionTagged::ActionSequence>(&action.value)) {
        const auto parts = step_descriptions(*sequence);
        return parts.empty() ? kind : join(parts, ARROW);
    }
    const auto value = velto_lib::layer_schema::action_value(action);
    if (!value) return kind;
    if (value->is_string()) {
        std::string text = value->get<std::string>();
        return text.empty() ? kind : text;
    }
    if (!value->is_object()) return kind;
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& [key, member] : value->items())
        if (key != "action") entries.emplace_back(key, value_text(member));
    if (entries.empty()) return kind;
    if (entries.size() == 1) {
        return is_blank(entries.front().second) ? kind : kind + ": " + entries.front().second;
    }
    // Sorting by member name makes the text independent of the order in the JSON object.
    std::sort(entries.begin(), entries.end());
    std::string out = kind + ": ";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) out += ", ";
        out += entries[i].first + "=" + entries[i].second;
    }
    return out;
}

std::string truncate_display(std::string_view text, std::size_t limit) {
    if (velto_lib::utils::utf8_count(text) <= limit) return std::string(text);
    // The size is unsigned, so 0 - 1 would wrap around and keep the whole text.
    const std::size_t keep = limit == 0 ? 0 : limit - 1;
    // Trimming comes after the cut, so no blank stands before the ellipsis: "abc def" with limit 5
    // keeps "abc " and becomes "abc…".
    std::string out{trim_end(text.substr(0, prefix_bytes(text, keep)))};
    out += "…";
    return out;
}

std::string describe_binding_trace(std::span<const std::string> leading, std::string_view last) {
    std::string out;
    if (!leading.empty()) {
        out = join(leading, ARROW);
        out += ARROW;
    }
    out += "…";
    out += ARROW;
    out += last;
    return out;
}

std::string action_label(const ActionTagged& action) {
    const auto* sequence = std::get_if<ActionTagged::ActionSequence>(&action.value);
    if (!sequence) return truncate_display(describe_action(action), LABEL_LIMIT);
    const auto parts = step_descriptions(*sequence);
    if (parts.empty()) return "action_sequence";
    std::string joined = join(parts, ARROW);
    if (velto_lib::utils::utf8_count(joined) <= LABEL_LIMIT) return joined;
    // Four characters fewer than the limit for the last step leave room for the "… → " in front.
    const std::string last = truncate_display(parts.back(), LABEL_LIMIT - 4);
    // `parts` isn't empty at this point, so the subtraction can't wrap.
    const std::span<const std::string> leading(parts.data(), parts.size() - 1);
    std::size_t lead = 0;
    // Adds leading steps one at a time and measures the finished label, stopping at the first that
    // is too long. With four steps of 20 characters, one leading step gives 20 + 3 + 1 + 3 + 20 =
    // 47 and two give 70, so one is kept.
    while (lead < leading.size() && velto_lib::utils::utf8_count(describe_binding_trace(
                                        leading.first(lead + 1), last)) <= LABEL_LIMIT)
        ++lead;
    return describe_binding_trace(leading.first(lead), last);
}

std::string cut_label(std::string_view label) {
    // Cuts between characters, so a multi-byte one isn't split, and adds no ellipsis, unlike
    // truncate_display.
    return std::string(label.substr(0, prefix_bytes(label, LABEL_LIMIT)));
}

}  // namespace velto_engine::input_engine
