// access_list.hpp -- which window may call which command from which kind of page. Built once
// from the program's three capabilities; read-only afterwards. Pure; any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velto::vl_host {

// Where the calling page came from: the program's own asset table, or somewhere else.
struct PageKind {
    bool local = true;
    std::string url;  // of a remote page
};

struct AccessEntry {
    std::vector<std::string> window_patterns;  // globs over window labels ("Alert*")
    bool local = true;                         // false: remote pages matching `url_pattern`
    std::string url_pattern;
};

using AccessList = std::map<std::string, std::vector<AccessEntry>, std::less<>>;

// Command keys: a shell plug-in's command is "plugin:<plug-in>|<command>", the program's own
// commands go by their bare names.
[[nodiscard]] std::string plugin_command_key(std::string_view plugin, std::string_view command);

// What the program's capabilities resolve to.
[[nodiscard]] AccessList build_access_list();

// "*" matches any run of characters, "?" any one.
[[nodiscard]] bool glob_match(std::string_view pattern, std::string_view text);

// True when some entry of `key` covers the label and the page.
[[nodiscard]] bool access_allowed(const AccessList& list, std::string_view key,
                                  std::string_view label, const PageKind& page);

}  // namespace velto::vl_host
