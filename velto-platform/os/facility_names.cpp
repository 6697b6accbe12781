// facility_names.cpp -- the names of the facilities' enumerations, for logs and test failures.
#include "velto-platform/os/keyboard_hook.hpp"
#include "velto-platform/os/system_events.hpp"
#include "velto-platform/os/top_level_windows.hpp"

namespace velto_os {

// The returned views point at string literals, so a caller may keep them for as long as the
// program runs.
std::string_view name(KeyMessage message) {
    switch (message) {
        case KeyMessage::key_down:
            return "key_down";
        case KeyMessage::key_up:
            return "key_up";
        case KeyMessage::sys_key_down:
            return "sys_key_down";
        case KeyMessage::sys_key_up:
            return "sys_key_up";
    }
    // Reached only for a value outside the four cases, which a cast from a raw number can produce.
    // Here the fallback is "other", not the "?" of the functions below.
    return "other";
}

std::string_view name(HookVerdict verdict) {
    switch (verdict) {
        case HookVerdict::pass:
            return "pass";
        case HookVerdict::swallow:
            return "swallow";
    }
    // With no default case above, a compiler that checks switches over enumerations can point out
    // an enumerator added without a name.
    return "?";
}

std::string_view name(HookInstallStep step) {
    switch (step) {
        case HookInstallStep::module_handle:
            return "module_handle";
        case HookInstallStep::set_hook:
            return "set_hook";
    }
    return "?";
}

std::string_view name(ShowCommand command) {
    switch (command) {
        case ShowCommand::restore:
            return "restore";
        case ShowCommand::minimize:
            return "minimize";
    }
    return "?";
}

std::string_view name(SystemEventKind kind) {
    switch (kind) {
        case SystemEventKind::clipboard_changed:
            return "clipboard_changed";
        case SystemEventKind::theme_changed:
            return "theme_changed";
        case SystemEventKind::power:
            return "power";
        case SystemEventKind::session:
            return "session";
        case SystemEventKind::foreground_changed:
            return "foreground_changed";
        // A real enumerator with its own text, so a log can tell it from the "?" given for a value
        // that matches no case.
        case SystemEventKind::other:
            return "other";
    }
    return "?";
}

}  // namespace velto_os
