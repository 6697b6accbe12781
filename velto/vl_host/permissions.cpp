#include "velto/vl_host/permissions.hpp"

#include <algorithm>

namespace velto::vl_host {

namespace {
// "CommandPad" is no built-in window, but the permission set names it.
constexpr std::string_view ALLOWED_LABELS[] = {
    "Preferences", "Velto",   "Feedback",   "CheatSheet", "VersionUpdates", "VersionUpdatesBeta",
    "AppInfo",     "EditKeymap", "Hud",     "Toast",      "CommandPad"};

bool label_allowed(std::string_view label) {
    if (label.starts_with("Alert")) return true;  // the numbered modal dialogs
    return std::find(std::begin(ALLOWED_LABELS), std::end(ALLOWED_LABELS), label) !=
           std::end(ALLOWED_LABELS);
}
}  // namespace

bool command_allowed(std::string_view label, std::string_view command) {
    const bool known = command == SHELL_OPEN_COMMAND ||
                       std::find(PAGE_COMMANDS.begin(), PAGE_COMMANDS.end(), command) !=
                           PAGE_COMMANDS.end();
    return known && label_allowed(label);
}

}  // namespace velto::vl_host
