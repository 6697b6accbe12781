/*
 * Turns a built-in window's table row into what is needed to open it: a WindowSpec with label,
 * size and behaviour, and the script its page starts with. Both window_config and start_script
 * read the same row and its flags, so a window's behaviour is changed mainly in the table. The
 * rest converts between windows, labels and text forms.
 */
#include "velto/vl_host/built_in_window.hpp"

#include <fmt/format.h>

#include "velto-lib/log/log.hpp"
#include "velto-lib/socket/vl_request.hpp"

namespace velto::vl_host {

namespace {
constexpr std::string_view WINDOW_TARGET = "velto::vl_host::built_in_window";

// Cancels the browser's own context menu everywhere.
constexpr std::string_view CONTEXT_MENU_SCRIPT =
    "window.addEventListener('contextmenu', (e) => e.preventDefault());";

// Links to another HTTP(S) host open in the system browser; the host's bridge carries the call.
constexpr std::string_view OUTSIDE_LINKS_SCRIPT =
    "document.addEventListener('click', (e) => {\n"
    "  const a = e.target instanceof Element ? e.target.closest('a') : null;\n"
    "  if (!a || !a.getAttribute('href')) return;\n"
    "  let url;\n"
    "  try { url = new URL(a.href); } catch (_) { return; }\n"
    "  if ((url.protocol === 'http:' || url.protocol === 'https:') &&\n"
    "      url.hostname !== window.location.hostname) {\n"
    "    e.preventDefault();\n"
    "    window.__dravel_host__ && window.__dravel_host__.open(url.href);\n"
    "  }\n"
    "}, true);";
}  // namespace

std::string_view name(BuiltInWindow window) {
    return built_in_window_row(window).label;
}

// Compares the exact, case-sensitive row label. A modal window's numbered label does not match its
// own row here.
std::optional<BuiltInWindow> parse_built_in_window(std::string_view text) {
    for (const BuiltInWindowRow& r : BUILT_IN_WINDOWS)
        if (r.label == text) return r.window;
    return std::nullopt;
}

// Puts a dash before each ASCII capital except at the start: "CommandPad" becomes "command-pad",
// while "URLBar" becomes "u-r-l-bar". Other bytes pass through unchanged.
std::string kebab_case(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            if (i != 0) out += '-';
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}

// Most flags name the departure from the usual, hence the negations: a row without flags gives a
// resizable, closable, decorated, visible window.
WindowSpec window_config(BuiltInWindow window, std::atomic<std::uint64_t>& modal_counter) {
    const BuiltInWindowRow& r = built_in_window_row(window);
    const auto on = [&](WindowFlag flag) { return r.flags.has(flag); };
    WindowSpec s;
    // Modal windows get a fresh number so that several of one kind can be open under distinct
    // labels. fetch_add returns the old value, so a counter at 0 gives a label ending in "-0".
    // Other windows leave the counter alone.
    s.label =
        r.modal ? fmt::format("{}-{}", r.label, modal_counter.fetch_add(1)) : std::string(r.label);
    s.title = std::string(r.title);
    s.page_path = std::string(r.page);
    s.width = r.width;
    s.height = r.height;
    // Equal minimum and maximum pin the size. This is separate from not_resizable, which sets
    // `resizable` below.
    if (on(WindowFlag::fixed_size)) {
        s.min_width = s.max_width = r.width;
        s.min_height = s.max_height = r.height;
    }
    s.resizable = !on(WindowFlag::not_resizable);
    s.maximizable = !on(WindowFlag::not_maximizable);
    s.minimizable = !on(WindowFlag::not_minimizable);
    s.closable = !on(WindowFlag::not_closable);
    s.centred = on(WindowFlag::centred);
    s.decorated = !on(WindowFlag::undecorated);
    s.visible = !on(WindowFlag::hidden);
    s.always_on_top = on(WindowFlag::on_top);
    s.in_taskbar = !on(WindowFlag::not_in_taskbar);
    s.transparent = on(WindowFlag::transparent);
    s.focusable = !on(WindowFlag::not_focusable);
    s.shadow = !on(WindowFlag::no_shadow);
    if (window == BuiltInWindow::Velto)
        VLOG_DEBUG(WINDOW_TARGET, "Velto window config -> {}", describe(s));
    return s;
}

std::string describe(const WindowSpec& s) {
    // An unset limit prints as "None", which tells it apart from a limit of 0.
    const auto opt = [](const std::optional<double>& v) {
        return v ? fmt::format("{}", *v) : std::string("None");
    };
    // The arguments must stay in the order of the placeholders. Many are bools, so two swapped
    // ones would still compile and print under the wrong names.
    return fmt::format(
        "WindowSpec {{ label: {:?}, title: {:?}, page_path: {:?}, size: {}x{}, min: {}x{}, "
        "max: {}x{}, resizable: {}, maximizable: {}, minimizable: {}, closable: {}, centred: {}, "
        "decorated: {}, visible: {}, focused: {}, always_on_top: {}, in_taskbar: {}, "
        "transparent: {}, focusable: {}, shadow: {} }}",
        s.label, s.title, s.page_path, s.width, s.height, opt(s.min_width), opt(s.min_height),
        opt(s.max_width), opt(s.max_height), s.resizable, s.maximizable, s.minimizable, s.closable,
        s.centred, s.decorated, s.visible, s.focused, s.always_on_top, s.in_taskbar, s.transparent,
        s.focusable, s.shadow);
}

// For locale "de" the first line is window.__vlb_locale__ = "de"; and the context-menu script
// follows on the next.
std::string start_script(BuiltInWindow window, std::string_view locale) {
    // JSON-encoded, so any locale text stays one string literal of one statement.
    std::string script = fmt::format(
        "window.__vlb_locale__ = {};",
        velto_lib::socket::compact_json_text(velto_lib::json::Json(std::string(locale))));
    script += '\n';
    script += CONTEXT_MENU_SCRIPT;
    // A window with own_links deals with link clicks itself, so the capturing click handler that
    // would cancel outside links is left out.
    if (!built_in_window_row(window).flags.has(WindowFlag::own_links)) {
        script += '\n';
        script += OUTSIDE_LINKS_SCRIPT;
    }
    return script;
}

}  // namespace velto::vl_host
