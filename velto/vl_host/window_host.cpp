/*
 * Checks event names against a fixed ASCII set: "tray/open:1" passes, while "a.b", "a b" and an
 * empty name fail.
 */
#include "velto/vl_host/window_host.hpp"

namespace velto::vl_host {

bool valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace velto::vl_host
