/*
 * Decides which window may call which command, by way of an allow list built from tables of
 * command names. build_access_list gathers the names into three capabilities, each pairing window
 * globs with command keys, and turns them inside out into a map from key to entries.
 * access_allowed then looks a key up in that map and tests the window's label with glob_match. No
 * entry can forbid anything: a key or label that nothing covers is refused. A new command is
 * therefore refused until its name stands in a table that reaches the right capability.
 */
#include "velto/vl_host/access_list.hpp"

#include <fmt/format.h>

#include <array>
#include <initializer_list>

#include "velto/vl_host/built_in_window.hpp"

namespace velto::vl_host {

namespace {
using Names = std::initializer_list<std::string_view>;

// These become bare keys, without a plug-in prefix, and both the app windows and the command pad
// receive them. A namespace-scope initializer_list filled straight from braces keeps its backing
// array for the whole run; a Names returned from a function would refer to an array that is
// already gone.
const Names LOCAL_WINDOW_COMMANDS = {"socket_request",
                                     "get_window_init_data",
                                     "show_window_no_activate",
                                     "hide_window_no_activate",
                                     "hud_set_size_no_flash",
                                     "reveal_path_in_file_manager",
                                     "frontend_log"};
// Granted to the "CommandPad" label alone. Moving one of these to LOCAL_WINDOW_COMMANDS would open
// it to the app windows as well.
const Names COMMAND_PAD_COMMANDS = {"pad_surface_clear",
                                    "pad_capture_prev_app",
                                    "pad_restore_prev_app",
                                    "pad_init",
                                    "pad_edit",
                                    "pad_fire",
                                    "job_write",
                                    "job_resize",
                                    "job_detach",
                                    "job_kill",
                                    "job_list",
                                    "job_attach",
                                    "pad_list_candidates"};

// The default sets of the shell's plug-ins: the queries, listening, and the harmless rest.
const Names APP_DEFAULT = {"version",           "name",           "shell_version",
                           "identifier",        "bundle_type",    "supports_multiple_windows",
                           "register_listener", "remove_listener"};
const Names EVENT_DEFAULT = {"listen", "unlisten", "emit", "emit_to"};
// Reaches the app windows only: the pad's capability takes no menu, path, resources, tray or shell
// keys.
const Names MENU_DEFAULT = {"new",
                            "append",
                            "prepend",
                            "insert",
                            "remove",
                            "remove_at",
                            "items",
                            "get",
                            "popup",
                            "create_default",
                            "set_as_app_menu",
                            "set_as_window_menu",
                            "text",
                            "set_text",
                            "is_enabled",
                            "set_enabled",
                            "set_accelerator",
                            "set_as_windows_menu",
                            "set_as_help_menu",
                            "is_checked",
                            "set_checked",
                            "set_icon"};
const Names PATH_DEFAULT = {"resolve_directory", "resolve", "normalize", "join",
                            "dirname",           "extname", "basename",  "is_absolute"};
const Names RESOURCES_DEFAULT = {"close"};
// Names such as "new" and "set_icon" also occur in the menu table. The plug-in prefix keeps them
// apart, as "plugin:tray|new" and "plugin:menu|new".
const Names TRAY_DEFAULT = {"new",
                            "get_by_id",
                            "remove_by_id",
                            "set_icon",
                            "set_menu",
                            "set_tooltip",
                            "set_title",
                            "set_visible",
                            "set_temp_dir_path",
                            "set_icon_as_template",
                            "set_show_menu_on_left_click",
                            "set_icon_with_as_template"};
const Names WEBVIEW_DEFAULT = {"get_all_webviews", "webview_position", "webview_size",
                               "internal_toggle_devtools"};
// Shared by the app windows and the pad, so a name added here widens both. Commands meant for one
// side belong in APP_WINDOWS_EXTRA_WINDOW or COMMAND_PAD_WINDOW.
const Names WINDOW_DEFAULT = {"get_all_windows",    "scale_factor",
                              "inner_position",     "outer_position",
                              "inner_size",         "outer_size",
                              "is_fullscreen",      "is_minimized",
                              "is_maximized",       "is_focused",
                              "is_decorated",       "is_resizable",
                              "is_maximizable",     "is_minimizable",
                              "is_closable",        "is_visible",
                              "is_enabled",         "title",
                              "current_monitor",    "primary_monitor",
                              "monitor_from_point", "available_monitors",
                              "cursor_position",    "theme",
                              "is_always_on_top",   "activity_name",
                              "scene_identifier",   "internal_toggle_maximize"};
const Names SHELL_DEFAULT = {"open"};

// Added on top of WINDOW_DEFAULT for the app windows. The pad does not get this table; what it may
// do to a window has to be repeated in COMMAND_PAD_WINDOW.
const Names APP_WINDOWS_EXTRA_WINDOW = {"center",
                                        "close",
                                        "create",
                                        "hide",
                                        "maximize",
                                        "minimize",
                                        "request_user_attention",
                                        "set_always_on_top",
                                        "set_closable",
                                        "set_content_protected",
                                        "set_cursor_grab",
                                        "set_cursor_icon",
                                        "set_cursor_position",
                                        "set_cursor_visible",
                                        "set_decorations",
                                        "set_focus",
                                        "set_fullscreen",
                                        "set_icon",
                                        "set_ignore_cursor_events",
                                        "set_max_size",
                                        "set_maximizable",
                                        "set_min_size",
                                        "set_minimizable",
                                        "set_position",
                                        "set_progress_bar",
                                        "set_resizable",
                                        "set_size",
                                        "set_skip_taskbar",
                                        "set_title",
                                        "show",
                                        "start_dragging",
                                        "unmaximize",
                                        "unminimize"};
// The last two names are already in WINDOW_DEFAULT, which the pad also receives. The repetition
// gives those keys a second, identical entry, which changes no answer because one matching entry
// is enough.
const Names COMMAND_PAD_WINDOW = {"close",
                                  "hide",
                                  "show",
                                  "set_focus",
                                  "set_size",
                                  "set_position",
                                  "set_always_on_top",
                                  "set_content_protected",
                                  "start_dragging",
                                  "is_focused",
                                  "is_visible"};

// Grants every key in `keys` to every window whose label matches a glob in `windows`. It owns its
// strings and serves only as a stepping stone inside build_access_list.
struct Capability {
    std::vector<std::string> windows;
    std::vector<std::string> keys;
};

// Copies the names into finished keys, so a braced list written directly in the call may vanish
// when the call ends.
void add_plugin(std::vector<std::string>& keys, std::string_view plugin, const Names& commands) {
    for (const auto c : commands) keys.push_back(plugin_command_key(plugin, c));
}
void add_own(std::vector<std::string>& keys, const Names& commands) {
    for (const auto c : commands) keys.emplace_back(c);
}
}  // namespace

// The one place that spells a plug-in key: ("window", "show") gives "plugin:window|show". Lookups
// compare whole keys exactly, so a caller that formats its own key differently is refused.
std::string plugin_command_key(std::string_view plugin, std::string_view command) {
    return fmt::format("plugin:{}|{}", plugin, command);
}

AccessList build_access_list() {
    std::vector<std::string> app_windows;
    // A row with an empty `access` contributes no pattern, so its window gains nothing from the
    // two app-window capabilities.
    for (const BuiltInWindowRow& row : BUILT_IN_WINDOWS)
        if (!row.access.empty()) app_windows.emplace_back(row.access);

    Capability windows{app_windows, {}};
    add_plugin(windows.keys, "app", APP_DEFAULT);
    // These two go beyond the plug-in's default set and are for the app windows; the pad gets
    // APP_DEFAULT without them.
    add_plugin(windows.keys, "app", {"app_hide", "app_show"});
    add_plugin(windows.keys, "event", EVENT_DEFAULT);
    add_plugin(windows.keys, "menu", MENU_DEFAULT);
    add_plugin(windows.keys, "path", PATH_DEFAULT);
    add_plugin(windows.keys, "resources", RESOURCES_DEFAULT);
    add_plugin(windows.keys, "tray", TRAY_DEFAULT);
    add_plugin(windows.keys, "webview", WEBVIEW_DEFAULT);
    add_plugin(windows.keys, "webview", {"create_webview", "print"});
    add_plugin(windows.keys, "window", WINDOW_DEFAULT);
    add_plugin(windows.keys, "window", APP_WINDOWS_EXTRA_WINDOW);
    add_plugin(windows.keys, "shell", SHELL_DEFAULT);

    // Covers the same windows as the capability above; only the commands differ, and these are the
    // program's own.
    Capability windows_local{app_windows, {}};
    add_own(windows_local.keys, LOCAL_WINDOW_COMMANDS);

    // The pattern has no wildcard, so it matches this exact label and not, say, "CommandPad-1".
    Capability pad{{"CommandPad"}, {}};
    add_plugin(pad.keys, "app", APP_DEFAULT);
    add_plugin(pad.keys, "event", EVENT_DEFAULT);
    add_plugin(pad.keys, "webview", WEBVIEW_DEFAULT);
    add_plugin(pad.keys, "window", WINDOW_DEFAULT);
    add_plugin(pad.keys, "window", COMMAND_PAD_WINDOW);
    add_own(pad.keys, LOCAL_WINDOW_COMMANDS);
    add_own(pad.keys, COMMAND_PAD_COMMANDS);

    AccessList list;
    // Inverts capability-to-keys into key-to-entries. A key found in several capabilities collects
    // one entry from each: "frontend_log" ends up with two, one for the app windows and one for
    // the pad. Every entry is made local with no URL pattern, so a remote page is refused for
    // every key in this list.
    for (const Capability* c : {&windows, &windows_local, &pad})
        for (const std::string& key : c->keys)
            list[key].push_back(
                AccessEntry{.window_patterns = c->windows, .local = true, .url_pattern = {}});
    return list;
}

// Greedy matching with one point of return instead of recursion. With "*ab" against "aab", the
// star first takes nothing and 'a' matches, but 'b' then meets the second 'a'; the star is made to
// take one character, and "ab" matches the rest. The whole text has to be covered, not just a part
// of it.
bool glob_match(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // Remembers where the star stands and where its run begins in the text. The star
            // starts out taking no characters.
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            // On a mismatch the latest star takes one more character and matching restarts just
            // behind it. `mark` grows each time, so the loop comes to an end.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Text is used up, and stars left at the end may stand for nothing, so "Alert*" also matches
    // "Alert". Any other leftover pattern character means no match.
    return p == pattern.size();
}

// Entries are alternatives: the first that fits both page and label settles it, so their order has
// no effect on the result.
bool access_allowed(const AccessList& list, std::string_view key, std::string_view label,
                    const PageKind& page) {
    // The map's transparent comparator lets a string_view be looked up without building a
    // std::string.
    const auto it = list.find(key);
    if (it == list.end()) return false;
    for (const AccessEntry& entry : it->second) {
        // A local entry looks only at the page's local flag and ignores both URLs. A remote entry
        // never admits a local page, so a command wanted from both kinds needs two entries.
        const bool page_ok =
            entry.local ? page.local : !page.local && glob_match(entry.url_pattern, page.url);
        if (!page_ok) continue;
        for (const std::string& pattern : entry.window_patterns)
            if (glob_match(pattern, label)) return true;
    }
    return false;
}

}  // namespace velto::vl_host
