// keymap_warning.hpp -- a problem of a keymap that does not stop it loading: a kind and named
// text parameters, rendered into a translated text by `render_warning`. Plain data; any thread.
#pragma once

#include <map>
#include <span>
#include <string>

namespace velto_engine::config {

struct KeymapWarning {
    std::string kind;                           // "version_minor_mismatch", "duplicate_key", ...
    std::map<std::string, std::string> params;  // parameter name -> text

    friend bool operator==(const KeymapWarning&, const KeymapWarning&) = default;
};

// The warning's text in the process's current locale, as HTML for the warning alert (its values
// escaped); a kind this system does not raise gives "Unknown warning: {kind}".
[[nodiscard]] std::string render_warning(const KeymapWarning& warning);

// Each warning rendered, separated by a blank line: the text of one warning alert.
[[nodiscard]] std::string render_warnings(std::span<const KeymapWarning> warnings);

}  // namespace velto_engine::config
