/*
 * Runs a page's window command: looks its name up in the table, checks the label and the window,
 * then calls the matching host operation and turns the outcome into JSON. Failures at any step
 * come back as error text, while a command missing from the table gives an empty optional. Sizes
 * and positions being set are scaled to physical pixels on the way in; those read are returned as
 * the host gives them.
 */
#include "velto/vl_host/window_commands.hpp"

#include <fmt/format.h>

#include "velto/vl_host/commands.hpp"
#include "velto/vl_host/permissions.hpp"
#include "velto/vl_host/placement.hpp"

namespace velto::vl_host {

namespace {
template <typename T>
CommandResult as_json(const std::expected<T, std::string>& r, auto&& to_json) {
    if (!r) return std::unexpected(r.error());
    return to_json(*r);
}

// Success has no value to report, so the page gets JSON null.
CommandResult done(const HostResult& r) {
    if (!r) return std::unexpected(r.error());
    return Json(nullptr);
}

// A pair of logical numbers set through `op` in physical pixels of the window's scale factor.
CommandResult set_scaled(WindowHost& host, std::string_view command, const std::string& label,
                         const Json& args, std::string_view first, std::string_view second,
                         HostResult (WindowHost::*op)(std::string_view, std::int32_t,
                                                      std::int32_t)) {
    // Both numbers and the scale are obtained before the host call, so a missing or wrong argument
    // leaves the window unchanged.
    auto a = number_argument(args, command, first);
    if (!a) return std::unexpected(a.error());
    auto b = number_argument(args, command, second);
    if (!b) return std::unexpected(b.error());
    auto scale = host.scale_factor(label);
    if (!scale) return std::unexpected(scale.error());
    // At a scale of 1.5, a logical 200 by 100 becomes 300 by 150 physical pixels.
    return done((host.*op)(label, physical_length(*a, *scale), physical_length(*b, *scale)));
}
}  // namespace

Json monitor_json(const Monitor& m) {
    return Json{{"name", m.name},
                {"position", {{"x", m.position.x}, {"y", m.position.y}}},
                {"size", {{"width", m.size.width}, {"height", m.size.height}}},
                {"scaleFactor", m.scale_factor}};
}

std::optional<CommandResult> run_window_command(BuiltInWindows& windows, std::string_view command,
                                                const Json& args) {
    const auto known = std::ranges::find(WINDOW_COMMANDS, command, &WindowCommandName::command);
    // An empty optional means "not a window command", which the caller can tell apart from a
    // command that was recognised and failed.
    if (known == WINDOW_COMMANDS.end()) return std::nullopt;
    const std::string_view op = known->operation;

    // The label is required and its window must exist for every operation, even the monitor list,
    // which does not use it afterwards.
    auto label = text_argument(args, command, "label");
    if (!label) return std::unexpected(label.error());
    if (!windows.get_window(std::string_view(*label)))
        return std::unexpected(fmt::format("{}: window not found: {}", command, *label));
    WindowHost& host = windows.host();
    const auto flag = [&](std::string_view key) { return bool_argument(args, command, key); };

    // The operations that turn one thing on or off, with the argument each takes.
    const struct {
        std::string_view operation, key;
        HostResult (WindowHost::*set)(std::string_view, bool);
    } switches[] = {
        {"set_closable", "closable", &WindowHost::set_closable},
        {"set_minimizable", "minimizable", &WindowHost::set_minimizable},
        {"set_always_on_top", "always_on_top", &WindowHost::set_always_on_top},
        {"set_ignore_cursor_events", "ignore", &WindowHost::set_ignore_cursor_events},
    };
    for (const auto& s : switches) {
        if (op != s.operation) continue;
        auto on = flag(s.key);
        if (!on) return std::unexpected(on.error());
        // The member pointer is to a virtual method, so the call reaches the backend's own
        // override.
        return done((host.*s.set)(*label, *on));
    }
    if (op == "close") return done(host.close(*label));
    if (op == "scale_factor")
        return as_json(host.scale_factor(*label), [](double s) { return Json(s); });
    if (op == "inner_size")
        return as_json(host.inner_size(*label), [](PhysicalSize s) {
            return Json{{"width", s.width}, {"height", s.height}};
        });
    if (op == "outer_position")
        return as_json(host.outer_position(*label), [](PhysicalPoint p) {
            return Json{{"x", p.x}, {"y", p.y}};
        });
    if (op == "set_size")
        return set_scaled(host, command, *label, args, "width", "height", &WindowHost::set_size);
    if (op == "set_position")
        return set_scaled(host, command, *label, args, "x", "y", &WindowHost::set_position);
    if (op == "current_monitor")
        return as_json(host.current_monitor(*label), [](const std::optional<Monitor>& m) {
            // No monitor is a successful answer of null, not an error.
            return m ? monitor_json(*m) : Json(nullptr);
        });
    // Reached by whatever table operation matched nothing above, so a new entry in WINDOW_COMMANDS
    // needs its own branch before this line or it would return the monitor list.
    return as_json(host.available_monitors(), [](const std::vector<Monitor>& list) {
        Json all = Json::array();
        for (const Monitor& m : list) all.push_back(monitor_json(m));
        return all;
    });
}

}  // namespace velto::vl_host
