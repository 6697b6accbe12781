/*
 * Turns warnings into HTML text for an alert. The kind is looked up in a fixed table, the
 * parameters listed there are fetched from the warning and escaped, and the translated template of
 * that kind takes them in. A new kind needs both a table row and a template, since a kind without
 * a row never gets as far as its template.
 */
#include "velto-engine/config/keymap_warning.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>
#include <vector>

#include "velto-engine/i18n/html_escape.hpp"
#include "velto-engine/i18n/translation.hpp"
#include "velto-lib/fatal/fatal.hpp"

namespace velto_engine::config {

namespace {

struct WarningKind {
    std::string_view kind;
    std::array<std::string_view, 4> params;  // empty names unused
};

// Each kind with the parameters its template fills; the template is "config.{kind}".
constexpr std::array<WarningKind, 6> KINDS = {{
    {"version_minor_mismatch", {"got", "current"}},
    {"unknown_action_noop", {"action"}},
    {"action_gated_by_stability", {"action", "location"}},
    {"custom_modifier_shadows_os", {"key"}},
    {"base_layer_block", {"layer"}},
    {"duplicate_key", {"key", "path", "line", "count"}},
}};

}  // namespace

std::string render_warning(const KeymapWarning& warning) {
    const WarningKind* kind = nullptr;
    for (const auto& k : KINDS)
        if (k.kind == warning.kind) kind = &k;
    if (!kind) return fmt::format("Unknown warning: {}", i18n::html_escape(warning.kind));

    // The values come from the keymap file and the text is shown as HTML: escape them.
    std::vector<std::string_view> names;
    std::vector<std::string> escaped;
    for (std::string_view name : kind->params) {
        if (name.empty()) continue;
        const auto it = warning.params.find(std::string(name));
        // A known kind raised without a listed parameter ends in `fatal` instead of a text with a
        // hole in it; extra parameters in the map are ignored.
        if (it == warning.params.end())
            velto_lib::fatal(fmt::format("render_warning: warning {} raised without parameter {}",
                                         warning.kind, name));
        names.push_back(name);
        escaped.push_back(i18n::html_escape(it->second));
    }
    // The views are taken only once `escaped` is full: growing that vector can move its strings
    // and leave earlier views dangling.
    const std::vector<std::string_view> values(escaped.begin(), escaped.end());
    return i18n::fill_placeholders(i18n::text_of(fmt::format("config.{}", warning.kind)), names,
                                   values);
}

std::string render_warnings(std::span<const KeymapWarning> warnings) {
    std::string text;
    for (const KeymapWarning& warning : warnings) {
        if (!text.empty()) text += "\n\n";
        text += render_warning(warning);
    }
    return text;
}

}  // namespace velto_engine::config
