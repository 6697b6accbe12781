// keymap_warning.hpp -- a problem of a keymap that does not stop it loading: a kind and named
// text parameters, rendered into a translated text by `render_warning`. Plain data; any thread.
#pragma once

#include <map>
#include <string>

namespace velto_engine::config {

struct KeymapWarning {
    std::string kind;                           // "version_minor_mismatch", "duplicate_key", ...
    std::map<std::string, std::string> params;  // parameter name -> text

    friend bool operator==(const KeymapWarning&, const KeymapWarning&) = default;
};

}  // namespace velto_engine::config
